#include "diagnostico/Csv.h"

namespace plcmon::diagnostico {

std::string CabeceraCsv() {
    return "time,direction,text,round trip,result\r\n";
}

std::string CampoCsv(std::string_view texto) {
    std::string campo;
    if (!texto.empty()) {
        const char c = texto.front();
        const bool formula = c == '=' || c == '+' || c == '-' ||
                             (c == '@' && texto.find_first_of("(|!=") != std::string_view::npos);
        if (formula) {
            campo += '\'';
        }
    }
    campo += texto;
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

std::string FilaCsv(std::uint64_t ms, const TLinea& linea) {
    const char* direccion = linea.tipo == TipoLinea::Escrito ? "escrito"
                            : linea.tipo == TipoLinea::Leido ? "leido"
                                                             : "fallo";
    std::string fila = std::to_string(ms);
    fila += ',';
    fila += direccion;
    fila += ',';
    fila += CampoCsv(linea.texto);
    fila += ',';
    if (linea.vuelta >= 0) {
        fila += std::to_string(linea.vuelta);
    }
    fila += ',';
    fila += NombreResultado(linea);
    fila += "\r\n";
    return fila;
}

} // namespace plcmon::diagnostico
