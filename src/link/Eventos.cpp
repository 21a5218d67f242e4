/*
 * Turns link events into single-line trace text and passes each event on to the sinks. The trace
 * lines start with Sello, then carry a mark and text run through Escapar. TBusEventos keeps its
 * sinks and the last connection state behind one mutex. It holds that mutex while it calls them,
 * so a sink must not call back into the bus from a callback.
 */
#include "link/Eventos.h"

#include <algorithm>
#include <cstdio>

namespace plcmon::link {

namespace {

constexpr const char* kControles[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                        "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                        "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                        "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

} // namespace

std::string Escapar(std::string_view bytes, bool altos) {
    std::string out;
    out.reserve(bytes.size() + 8);
    for (char c : bytes) {
        // Unsigned first: where char is signed, byte 0xE9 would be negative, pass the test below
        // and index before the start of the table.
        const auto b = static_cast<unsigned char>(c);
        if (b < 32) {
            out += '<';
            out += kControles[b];
            out += '>';
        } else if (b == 127) {
            out += "<DEL>";
        } else if (b > 127 && altos) {
            // Five characters and the terminator fit: 0xE9 gives "<xE9>".
            char hex[8];
            std::snprintf(hex, sizeof hex, "<x%02X>", static_cast<unsigned>(b));
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

std::string Visible(std::string_view bytes) {
    return Escapar(bytes, true);
}

const char* NombreFin(FinRespuesta fin) {
    switch (fin) {
    case FinRespuesta::Completa:
        break;
    case FinRespuesta::Cortada:
        return "cortada";
    case FinRespuesta::Timeout:
        return "timeout";
    case FinRespuesta::Descartada:
        return "descartada";
    case FinRespuesta::Abandonada:
        return "abandonada";
    }
    return "completa";
}

std::string FormatearLinea(const RegistroTraza& registro) {
    std::string linea = Sello(registro.ms);
    linea += registro.sentido == Sentido::Escrito ? " -> " : " <- ";
    linea += Visible(registro.bytes);
    if (registro.fin != FinRespuesta::Completa) {
        linea += " [";
        linea += NombreFin(registro.fin);
        linea += ']';
    }
    // A round trip of 0 ms is still shown; only a negative one, meaning no frame was written, is
    // left out.
    if (registro.sentido == Sentido::Leido && registro.vuelta >= 0) {
        linea += " (" + std::to_string(registro.vuelta) + " ms)";
    }
    return linea;
}

std::string FormatearFallo(std::uint32_t ms, std::string_view mensaje, std::string_view detalle) {
    std::string linea = Sello(ms);
    linea += " !! ";
    linea += Escapar(mensaje, false);
    if (!detalle.empty()) {
        linea += " (";
        linea += Escapar(detalle, false);
        linea += ')';
    }
    return linea;
}

std::string Sello(std::uint32_t ms) {
    // The largest value, 4294967295, has exactly 10 digits, so the column never widens.
    char texto[16];
    std::snprintf(texto, sizeof texto, "%10u", static_cast<unsigned>(ms));
    return texto;
}

std::string FormatearNota(std::uint32_t ms, std::string_view marca, std::string_view texto) {
    std::string linea = Sello(ms);
    linea += ' ';
    linea += marca;
    linea += ' ';
    linea += Escapar(texto, false);
    return linea;
}

void TBusEventos::Anadir(IEventos* sink) {
    std::lock_guard lock(m_mutex);
    // A null or repeated sink is ignored, and a repeated one is not told of the opening again.
    if (sink != nullptr && std::find(m_sinks.begin(), m_sinks.end(), sink) == m_sinks.end()) {
        m_sinks.push_back(sink);
        if (m_abierto) {
            sink->Conexion(m_msApertura, true, m_linea);
        }
    }
}

void TBusEventos::Quitar(IEventos* sink) {
    // Waits for a delivery in progress, so once this returns the bus no longer calls the sink
    // unless it is added again.
    std::lock_guard lock(m_mutex);
    std::erase(m_sinks, sink);
}

void TBusEventos::Registrar(const RegistroTraza& registro) {
    Cada([&](IEventos& s) { s.Registrar(registro); });
}

void TBusEventos::Fallo(std::uint32_t ms, const std::string& mensaje, const std::string& detalle) {
    Cada([&](IEventos& s) { s.Fallo(ms, mensaje, detalle); });
}

void TBusEventos::Nota(std::uint32_t ms, const std::string& texto) {
    Cada([&](IEventos& s) { s.Nota(ms, texto); });
}

void TBusEventos::FinSondeo(std::uint32_t ms, const TResultado& resultado) {
    Cada([&](IEventos& s) { s.FinSondeo(ms, resultado); });
}

void TBusEventos::Conexion(std::uint32_t ms, bool abierto, const AjustesLinea& linea) {
    // One lock covers saving the state and telling the sinks, so a sink being added hears of an
    // opening once, either here or from Anadir. Cada would lock the same mutex a second time.
    std::lock_guard lock(m_mutex);
    m_abierto = abierto;
    m_msApertura = ms;
    m_linea = linea;
    for (IEventos* s : m_sinks) {
        s->Conexion(ms, abierto, linea);
    }
}

} // namespace plcmon::link
