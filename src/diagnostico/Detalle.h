#pragma once
// The technical detail of a failure ("COM2: /dev/ttyS1: read: the device is
// gone (...)"), as the trace keeps it, in Spanish for a person (the error
// box, the traffic): the port and its device first, then what happened; the
// system's own reason stays as the C library gave it, in the user's
// language. Details of unknown shape are kept as they are.
#include <string>

namespace plcmon::diagnostico {

// `dispositivo` names the device when the detail names only the port.
std::string DetalleEnEspanol(const std::string& detalle, const std::string& dispositivo = {});

} // namespace plcmon::diagnostico
