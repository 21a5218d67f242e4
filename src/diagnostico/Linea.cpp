/*
 * Turns frames, replies and failures into lines ready to show, and names their parts. Both
 * builders pass their text through Imprimible, which bounds it.
 */
#include "diagnostico/Linea.h"

namespace plcmon::diagnostico {

std::string Imprimible(std::string_view bytes, std::size_t maximo, bool altos) {
    const std::string_view vistos = bytes.substr(0, maximo);
    // The limit counts source bytes; the escaped text can be longer, as one control character
    // becomes several.
    std::string out = link::Escapar(vistos, altos);
    if (bytes.size() > vistos.size()) {
        // With a limit of 256, a text of 300 bytes ends in " [+44 bytes]".
        out += " [+" + std::to_string(bytes.size() - vistos.size()) + " bytes]";
    }
    return out;
}

TLinea LineaDe(const link::RegistroTraza& registro, std::size_t maximo) {
    TLinea linea;
    linea.ms = registro.ms;
    linea.tipo = registro.sentido == link::Sentido::Escrito ? TipoLinea::Escrito : TipoLinea::Leido;
    linea.fin = registro.fin;
    // A written frame has no round trip, whatever the record carries.
    linea.vuelta = linea.tipo == TipoLinea::Leido ? registro.vuelta : -1;
    linea.texto = Imprimible(registro.bytes, maximo, true);
    return linea;
}

TLinea LineaDeFallo(std::uint32_t ms, std::string_view mensaje, std::string_view detalle,
                    std::size_t maximo) {
    TLinea linea;
    linea.ms = ms;
    linea.tipo = TipoLinea::Fallo;
    linea.texto = Imprimible(mensaje, maximo, false);
    if (!detalle.empty()) {
        linea.texto += " (" + Imprimible(detalle, maximo, false) + ")";
    }
    return linea;
}

bool MismaLinea(const TLinea& a, const TLinea& b) {
    // The time and the round trip are left out, so the same frame repeated later still matches.
    return a.tipo == b.tipo && a.fin == b.fin && a.texto == b.texto;
}

const char* Flecha(TipoLinea tipo) {
    switch (tipo) {
    case TipoLinea::Escrito:
        return "->";
    case TipoLinea::Leido:
        return "<-";
    case TipoLinea::Fallo:
        break;
    }
    // Failures arrive here, as would a value outside the enumeration.
    return "!!";
}

const char* NombreResultado(const TLinea& linea) {
    return linea.tipo == TipoLinea::Fallo ? "fallo" : link::NombreFin(linea.fin);
}

} // namespace plcmon::diagnostico
