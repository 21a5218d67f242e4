/*
 * Builds the topics and JSON texts of a station by plain string joining, with no state between
 * calls. Free text goes through CadenaJson, which escapes it and replaces broken UTF-8, and
 * measured decimals go through Numero, so the text stays valid JSON whatever a port name or a
 * failure message holds. The key order is fixed by the order of the appends.
 */
#include "publicacion/Mensajes.h"

#include "link/Ordenes.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace plcmon::publicacion {

namespace {

const char* Booleano(bool b) {
    return b ? "true" : "false";
}

// One decimal, always with a point: the user's locale has no say in JSON.
std::string Numero(double v) {
    // JSON has no spelling for NaN or infinity.
    if (!std::isfinite(v)) {
        return "null";
    }
    char texto[64];
    const auto r = std::to_chars(texto, texto + sizeof texto, v, std::chars_format::fixed, 1);
    return std::string(texto, r.ptr);
}

// Length of the valid UTF-8 sequence at s[i], 0 when there is none.
std::size_t LargoUtf8(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    unsigned minimo = 0;
    unsigned cp = 0;
    // 0xC0 and 0xC1 are left out because they could only begin an overlong form; above 0xF4 the
    // code point would pass U+10FFFF.
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        cp = b & 0x1F;
        minimo = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        cp = b & 0x0F;
        minimo = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        cp = b & 0x07;
        minimo = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text; checked before its bytes are read.
    if (i + n > s.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < n; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) {
            return 0;
        }
        // Each continuation byte adds six bits: 0xC3 0xB1 gives 3 << 6 | 0x31 = 0xF1.
        cp = (cp << 6) | (c & 0x3F);
    }
    // `minimo` catches overlong forms, such as 0xE0 0x80 0x80 for 0; the surrogates are no
    // characters in UTF-8.
    if (cp < minimo || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return n;
}

} // namespace

// `estacion` may hold a group as well, as RutaEstacion returns it; nothing is checked here.
std::string Tema(std::string_view estacion, std::string_view hoja) {
    std::string t = "plcmon/";
    t += estacion;
    t += '/';
    t += hoja;
    return t;
}

std::string CadenaJson(std::string_view texto) {
    std::string out = "\"";
    for (std::size_t i = 0; i < texto.size();) {
        const auto b = static_cast<unsigned char>(texto[i]);
        if (b == '"' || b == '\\') {
            out += '\\';
            out += static_cast<char>(b);
            ++i;
        } else if (b < 0x20 || b == 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(b));
            out += esc;
            ++i;
        } else if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
        } else if (const std::size_t n = LargoUtf8(texto, i); n > 0) {
            out.append(texto.substr(i, n));
            i += n;
        } else {
            // U+FFFD in UTF-8. Only one byte is skipped, so each bad byte gets its own mark and a
            // good character right after it is kept.
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    out += '"';
    return out;
}

std::string JsonEstado(const TEstadoEstacion& e) {
    std::string j = "{\"en_linea\":";
    j += Booleano(e.enLinea);
    j += ",\"sondeando\":";
    j += Booleano(e.sondeando);
    j += ",\"abierto\":";
    j += Booleano(e.abierto);
    j += ",\"version\":" + CadenaJson(e.version);
    j += ",\"puerto\":" + CadenaJson(e.puerto);
    j += '}';
    return j;
}

std::string JsonES(const link::TImagenES& imagen, std::int64_t t) {
    std::string j = "{";
    // Every signal ends in a comma because "t" always follows. The names go in unescaped, so the
    // table must hold only plain ones.
    for (const link::TBitES& bit : link::BitsES()) {
        j += '"';
        j += bit.nombre;
        j += "\":";
        j += Booleano(imagen.*bit.campo);
        j += ',';
    }
    j += "\"t\":" + std::to_string(t) + '}';
    return j;
}

std::string JsonLinea(const TResumenLinea& l) {
    std::string j = "{\"sondeos_s\":" + Numero(l.sondeosPorSegundo);
    j += ",\"fallos\":" + std::to_string(l.fallos);
    j += ",\"fallos_total\":" + std::to_string(l.fallosTotal);
    j += ",\"ultimo_fallo\":" + CadenaJson(l.ultimoFallo);
    // null, not 0, when no exchange was answered: 0 would read as a measured time.
    j += ",\"vuelta_mediana_ms\":" + (l.vueltaMediana ? Numero(*l.vueltaMediana) : std::string("null"));
    j += ",\"t\":" + std::to_string(l.t) + '}';
    return j;
}

} // namespace plcmon::publicacion
