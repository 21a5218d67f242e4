/*
 * Formats traffic lines as CSV text. FilaCsv writes six fields in the order CabeceraCsv names
 * them, so the two must change together. Only the line's text goes through CampoCsv; hora is
 * written as given and must hold no comma, quote or line end, which is true of what HoraCsv
 * returns.
 */
#include "diagnostico/Csv.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace plcmon::diagnostico {

std::string CabeceraCsv() {
    return "ms,hora,sentido,texto,ida y vuelta (ms),resultado\r\n";
}

std::string HoraCsv(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    const auto ms = floor<milliseconds>(t);
    const auto s = floor<seconds>(ms);
    const std::time_t tt = system_clock::to_time_t(s);
    std::tm tm{};
    localtime_r(&tt, &tm);
    const long desvio = tm.tm_gmtoff / 60; // minutes east of UTC
    char texto[128];
    // The sign is written apart from the digits: -210 minutes gives "-", 210 / 60 = 3 and 210 % 60
    // = 30, so "-03:30", and -30 minutes still shows its sign.
    std::snprintf(texto, sizeof texto, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02ld:%02ld", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>((ms - s).count()), desvio < 0 ? '-' : '+', std::labs(desvio) / 60,
                  std::labs(desvio) % 60);
    return texto;
}

std::string CampoCsv(std::string_view texto) {
    std::string campo;
    if (!texto.empty()) {
        const char c = texto.front();
        // "@00RR00000001" stays as it is, while "@SUM(A1)" becomes "'@SUM(A1)".
        const bool formula = c == '=' || c == '+' || c == '-' ||
                             (c == '@' && texto.find_first_of("(|!=") != std::string_view::npos);
        if (formula) {
            campo += '\'';
        }
    }
    campo += texto;
    // The "'" is added before quoting, so it ends up inside the quotes: =a"b becomes "'=a""b".
    if (campo.find_first_of("\",\r\n") == std::string::npos) {
        return campo;
    }
    std::string citado = "\"";
    for (char c : campo) {
        if (c == '"') {
            citado += '"';
        }
        citado += c;
    }
    citado += '"';
    return citado;
}

std::string FilaCsv(std::uint64_t ms, const std::string& hora, const TFilaTrafico& linea) {
    const char* direccion = linea.tipo == TipoFila::Escrito ? "escrito"
                            : linea.tipo == TipoFila::Leido ? "leido"
                                                            : "fallo";
    std::string fila = std::to_string(ms);
    fila += ',';
    fila += hora;
    fila += ',';
    fila += direccion;
    fila += ',';
    fila += CampoCsv(linea.texto);
    fila += ',';
    // A negative vuelta means no round trip: the field stays empty, but its comma is still written
    // to keep six columns.
    if (linea.vuelta >= 0) {
        fila += std::to_string(linea.vuelta);
    }
    fila += ',';
    fila += NombreResultado(linea);
    fila += "\r\n";
    return fila;
}

} // namespace plcmon::diagnostico
