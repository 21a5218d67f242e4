#pragma once
// The payloads a station publishes, as compact JSON objects. Pure functions,
// so the overview and the tests agree with the publisher on one spelling.
#include "link/ImagenES.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plcmon::publicacion {

// Topic of one station: "plcmon/<estacion>/<hoja>".
std::string Tema(std::string_view estacion, std::string_view hoja);
inline constexpr const char* kHojaEstado = "estado";
inline constexpr const char* kHojaES = "es";
inline constexpr const char* kHojaLinea = "linea";

struct TEstadoEstacion {
    bool enLinea = false;   // the program runs and holds the broker connection
    bool sondeando = false; // the last poll succeeded
    bool abierto = false;   // the serial port is open
    std::string version;
    std::string puerto; // "COM2"; empty until a port was opened
};

// {"en_linea":true,"sondeando":false,"abierto":true,"version":"1.0.0","puerto":"COM2"}
std::string JsonEstado(const TEstadoEstacion& estado);

// The thirteen signals by field name plus "t", ms since the epoch.
std::string JsonES(const link::TImagenES& imagen, std::int64_t t);

// The figures are the diagnostics window's own (diagnostico::TEstadisticas),
// so the overview and the station's window never disagree.
struct TResumenLinea {
    double sondeosPorSegundo = 0;        // good polls a second, over the last seconds
    int fallos = 0;                      // failed polls since the last summary
    std::int64_t fallosTotal = 0;        // since the port was opened
    std::string ultimoFallo;             // empty: none since the port was opened
    std::optional<double> vueltaMediana; // ms, of the last answered exchanges; none before a reply
    std::int64_t t = 0;
};

// {"sondeos_s":49.8,"fallos":0,"fallos_total":3,"ultimo_fallo":"Timeout",
//  "vuelta_mediana_ms":12,"t":...}; "vuelta_mediana_ms" is null without replies.
std::string JsonLinea(const TResumenLinea& linea);

// `texto` as a JSON string literal with its quotes; bytes that are not valid
// UTF-8 become U+FFFD so the payload always parses.
std::string CadenaJson(std::string_view texto);

} // namespace plcmon::publicacion
