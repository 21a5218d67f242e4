#pragma once
// The traffic of a recording as comma-separated values (RFC 4180): one row
// per line, CRLF line ends, a header row.
#include "diagnostico/Linea.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace plcmon::diagnostico {

// "time,direction,text,round trip,result" and its CRLF.
std::string CabeceraCsv();

// One field: in double quotes, inner quotes doubled, when it holds a quote, a
// comma or a line end. A field that a spreadsheet would take for a formula
// (leading "=", "+", "-", or "@" with a call in it) gets a leading "'": the
// texts come from the line, and the line is outside input.
std::string CampoCsv(std::string_view texto);

// time (ms since the start), direction (escrito, leido, fallo), text, round
// trip (ms, empty when none), result (completa, cortada, timeout, fallo).
std::string FilaCsv(std::uint64_t ms, const TLinea& linea);

} // namespace plcmon::diagnostico
