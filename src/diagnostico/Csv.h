#pragma once
// The traffic of a recording as comma-separated values (RFC 4180): one row
// per line, CRLF line ends, a header row.
#include "diagnostico/FilaTrafico.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace plcmon::diagnostico {

// "ms,hora,sentido,texto,ida y vuelta (ms),resultado" and its CRLF.
std::string CabeceraCsv();

// The time of day to the millisecond as ISO 8601 local time with its
// offset, "2026-12-25T10:42:03.123+01:00": what a person finds "it failed at
// 10:42" by, and what a spreadsheet sorts.
std::string HoraCsv(std::chrono::system_clock::time_point t);

// One field: in double quotes, inner quotes doubled, when it holds a quote, a
// comma or a line end. A field that a spreadsheet would take for a formula
// (leading "=", "+", "-", or "@" with a call in it) gets a leading "'": the
// texts come from the line, and the line is outside input.
std::string CampoCsv(std::string_view texto);

// ms since the start (the VCD's time), the time of day (HoraCsv), direction
// (escrito, leido, fallo), text, round trip (ms, empty when none), result
// (completa, cortada, timeout, fallo).
std::string FilaCsv(std::uint64_t ms, const std::string& hora, const TFilaTrafico& linea);

} // namespace plcmon::diagnostico
