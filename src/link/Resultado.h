#pragma once
// What a job of the link thread came to. A poll's is also the record its end
// goes out as on the link's event stream (FinSondeo), whole: its generation
// and its failure travel with the signals, so a listener needs nothing else.
#include "link/ImagenES.h"

#include <cstdint>
#include <exception>
#include <string>

namespace plcmon::link {

enum class Trabajo : std::uint8_t { Sondeo, Inicializa, ModoProgram, ModoMonitor, ModoRun };

// The generation of a poll no link asked for (a replay's values): the link's
// own generations start above it.
inline constexpr std::uint64_t kSinGeneracion = 0;

struct TResultado {
    Trabajo trabajo = Trabajo::Sondeo;
    std::uint64_t generacion = kSinGeneracion;
    std::exception_ptr fallo; // null: the job succeeded
    TImagenES imagen;         // a poll's signals

    bool Correcto() const { return !fallo; }
};

// The message of a failure as the guard shows it; empty for none.
std::string MensajeDe(const std::exception_ptr& fallo);

// A poll's record that no link ran (a replay's, say): good with `imagen`, or
// failed with `mensaje` (which may be empty: the reason is not known).
TResultado SondeoCorrecto(const TImagenES& imagen);
TResultado SondeoFallido(const std::string& mensaje, const TImagenES& imagen = {});

} // namespace plcmon::link
