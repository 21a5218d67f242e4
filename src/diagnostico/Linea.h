#pragma once
// One line of the traffic as the diagnostics show it: a frame written, a reply
// read or a failure, already made printable and cut to a bounded length so a
// flood of binary bytes costs no more than a normal frame.
#include "link/Traza.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace plcmon::diagnostico {

enum class TipoLinea : std::uint8_t { Escrito, Leido, Fallo };

struct TLinea {
    std::uint32_t ms = 0;
    TipoLinea tipo = TipoLinea::Escrito;
    link::FinRespuesta fin = link::FinRespuesta::Completa; // how a reply ended
    std::int32_t vuelta = -1;                              // round trip in ms, -1: none
    std::string texto;                                     // printable, at most a few hundred characters
};

// Bytes looked at per line in the window; the rest is only counted.
inline constexpr std::size_t kBytesPorLinea = 256;

// The first `maximo` bytes with control characters spelt out ("<CR>") and,
// when `altos`, bytes above 127 as "<xHH>" (UTF-8 messages keep theirs);
// a longer text ends in " [+N bytes]". Only the kept bytes are read.
std::string Imprimible(std::string_view bytes, std::size_t maximo, bool altos);

TLinea LineaDe(const link::RegistroTraza& registro, std::size_t maximo = kBytesPorLinea);
// The failure's words as the error box shows them, its detail in brackets.
TLinea LineaDeFallo(std::uint32_t ms, std::string_view mensaje, std::string_view detalle,
                    std::size_t maximo = kBytesPorLinea);

// "->", "<-", "!!" as in the trace.
const char* Flecha(TipoLinea tipo);
// How the line ended, as the trace words it (link::NombreFin), or "fallo".
const char* NombreResultado(const TLinea& linea);

} // namespace plcmon::diagnostico
