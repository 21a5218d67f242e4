/*
 * Builds traffic rows from link records and failures, passing their text through Imprimible to cut
 * and escape it. The remaining functions compare finished rows and give the words and arrows that
 * describe them.
 */
#include "diagnostico/FilaTrafico.h"

namespace plcmon::diagnostico {

// Cuts before escaping, so `maximo` limits the bytes read and the result may be longer. The suffix
// counts raw bytes: 300 with a limit of 256 end in " [+44 bytes]".
std::string Imprimible(std::string_view bytes, std::size_t maximo, bool altos) {
    const std::string_view vistos = bytes.substr(0, maximo);
    std::string out = link::Escapar(vistos, altos);
    if (bytes.size() > vistos.size()) {
        out += " [+" + std::to_string(bytes.size() - vistos.size()) + " bytes]";
    }
    return out;
}

TFilaTrafico FilaDe(const link::RegistroTraza& registro, std::size_t maximo) {
    TFilaTrafico linea;
    linea.ms = registro.ms;
    linea.tipo = registro.sentido == link::Sentido::Escrito ? TipoFila::Escrito : TipoFila::Leido;
    linea.fin = registro.fin;
    linea.vuelta = linea.tipo == TipoFila::Leido ? registro.vuelta : -1;
    linea.texto = Imprimible(registro.bytes, maximo, true);
    return linea;
}

TFilaTrafico FilaDeFallo(std::uint32_t ms, std::string_view mensaje, std::string_view detalle,
                         std::size_t maximo) {
    TFilaTrafico linea;
    linea.ms = ms;
    linea.tipo = TipoFila::Fallo;
    // Message and detail are cut separately, so each may take up to `maximo` bytes.
    linea.texto = Imprimible(mensaje, maximo, false);
    if (!detalle.empty()) {
        linea.texto += " (" + Imprimible(detalle, maximo, false) + ")";
    }
    return linea;
}

// Times are left out of the comparison, since a repeat comes at another moment.
bool MismaFila(const TFilaTrafico& a, const TFilaTrafico& b) {
    return a.tipo == b.tipo && a.fin == b.fin && a.texto == b.texto;
}

const char* Flecha(TipoFila tipo) {
    switch (tipo) {
    case TipoFila::Escrito:
        return "->";
    case TipoFila::Leido:
        return "<-";
    case TipoFila::Fallo:
        break;
    }
    return "!!";
}

const char* NombreResultado(const TFilaTrafico& linea) {
    // The kind is checked first because a failure row keeps the default `fin`, Completa, which
    // would name it as a whole reply.
    return linea.tipo == TipoFila::Fallo ? "fallo" : link::NombreFin(linea.fin);
}

} // namespace plcmon::diagnostico
