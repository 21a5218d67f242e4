#pragma once
// One row of the traffic as the diagnostics show it: a frame written, a reply
// read or a failure, already made printable and cut to a bounded length so a
// flood of binary bytes costs no more than a normal frame.
#include "link/Eventos.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace plcmon::diagnostico {

enum class TipoFila : std::uint8_t { Escrito, Leido, Fallo };

struct TFilaTrafico {
    std::uint32_t ms = 0;
    TipoFila tipo = TipoFila::Escrito;
    link::FinRespuesta fin = link::FinRespuesta::Completa; // how a reply ended
    // Round trip in ms, -1: none; a late reply thrown away: how late it came.
    std::int32_t vuelta = -1;
    std::string texto; // printable, at most a few hundred characters
    // The time of day (ms since the epoch) of `ms`; 0: not known.
    std::int64_t epoca = 0;
    // The same line repeated while the line kept failing is folded into
    // this one: how many times in all, and when the last one came.
    std::uint32_t veces = 1;
    std::uint32_t msUltima = 0;
    std::int64_t epocaUltima = 0;
    std::uint64_t numero = 0; // its place in the traffic log
};

// Whether `b` is a repeat of `a` (the same kind, ending and text; the round
// trip may differ).
bool MismaFila(const TFilaTrafico& a, const TFilaTrafico& b);

// Bytes looked at per line in the window; the rest is only counted.
inline constexpr std::size_t kBytesPorFila = 256;

// The first `maximo` bytes with control characters spelt out ("<CR>") and,
// when `altos`, bytes above 127 as "<xHH>" (UTF-8 messages keep theirs);
// a longer text ends in " [+N bytes]". Only the kept bytes are read.
std::string Imprimible(std::string_view bytes, std::size_t maximo, bool altos);

TFilaTrafico FilaDe(const link::RegistroTraza& registro, std::size_t maximo = kBytesPorFila);
// The failure's words as the error box shows them, its detail (already in
// the words a person reads) in brackets.
TFilaTrafico FilaDeFallo(std::uint32_t ms, std::string_view mensaje, std::string_view detalle,
                         std::size_t maximo = kBytesPorFila);

// "->", "<-", "!!" as in the trace.
const char* Flecha(TipoFila tipo);
// How the line ended, as the trace words it (link::NombreFin), or "fallo".
const char* NombreResultado(const TFilaTrafico& linea);

} // namespace plcmon::diagnostico
