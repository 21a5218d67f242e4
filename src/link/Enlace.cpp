#include "link/Enlace.h"

#include "platform/Exception.h"

namespace plcmon::link {

namespace {
constexpr int kMaxRespuesta = 48;
constexpr std::int16_t kTiempoCaracter = 300;
} // namespace

std::uint32_t TEnlace::Ahora() const {
    return m_traza != nullptr ? m_com.Driver().GetTickCount() : 0;
}

void TEnlace::Trazar(Sentido sentido, const std::string& bytes, FinRespuesta fin, std::uint32_t ms) {
    if (m_traza == nullptr) {
        return;
    }
    RegistroTraza r{ms, sentido, bytes, fin};
    if (sentido == Sentido::Escrito) {
        m_escrito = ms;
    } else if (m_escrito >= 0) {
        r.vuelta = static_cast<std::int32_t>(ms - static_cast<std::uint32_t>(m_escrito)); // wraps like the tick
    }
    m_traza->Registrar(r);
}

void TEnlace::Escribir(const std::string& texto) {
    const std::uint32_t ms = Ahora();
    m_com.Escribir(texto);
    Trazar(Sentido::Escrito, texto, FinRespuesta::Completa, ms);
}

std::string TEnlace::LeerRespuesta() {
    std::string respuesta;
    for (int i = 0; i < kMaxRespuesta; ++i) {
        const std::string c = m_com.Leer(1, kTiempoCaracter);
        if (c.empty()) {
            Trazar(Sentido::Leido, respuesta, FinRespuesta::Timeout, Ahora());
            throw Exception("Timeout", m_com.NombrePuerto() + ": no character within 300 ms after \"" +
                                           Visible(respuesta) + "\"");
        }
        if (c[0] == '\r') {
            Trazar(Sentido::Leido, respuesta, FinRespuesta::Completa, Ahora());
            return respuesta;
        }
        respuesta += c;
    }
    // What follows the 48th character stays queued until the next exchange
    // flushes it.
    Trazar(Sentido::Leido, respuesta, FinRespuesta::Cortada, Ahora());
    return respuesta;
}

std::string TEnlace::EnviarOrden(const std::string& trama) {
    // Nothing left from an earlier command may be taken for this reply.
    m_com.Vaciar();
    Escribir(trama);
    return LeerRespuesta();
}

} // namespace plcmon::link
