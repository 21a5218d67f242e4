#include "link/Enlace.h"

#include "link/Ordenes.h"
#include "link/Trama.h"
#include "platform/Exception.h"

#include <algorithm>

namespace plcmon::link {

namespace {
constexpr int kMaxRespuesta = 48;
constexpr std::int16_t kTiempoCaracter = 300;
constexpr std::int16_t kMaxLectura = 255;
// Debts kept at most: a PLC that stays silent owes one more reply at every
// failed check, and replies that old will never come.
constexpr std::size_t kMaxDebidas = 64;
// A debt older than this is forgotten: a PLC that answers at all answers
// sooner, and a reply after a long silence answers one of the last checks,
// not one written many seconds before it.
constexpr std::uint32_t kOlvidoDebidaMs = 5000;

std::string SinRetorno(std::string_view trama) {
    if (!trama.empty() && trama.back() == '\r') {
        trama.remove_suffix(1);
    }
    return std::string(trama);
}

} // namespace

std::string MensajeDefecto(DefectoRespuesta defecto, std::string_view respuesta) {
    switch (defecto) {
    case DefectoRespuesta::Eco:
        if (EcoComoRechazo(respuesta)) {
            return "Eco de la orden, o el autómata la rechazó con el código de fin " +
                   Visible(CodigoFin(respuesta)) + ": las dos respuestas son idénticas";
        }
        return "Eco de la orden";
    case DefectoRespuesta::MalFormada:
        return "Respuesta mal formada";
    case DefectoRespuesta::Incompleta:
        return "Respuesta incompleta";
    case DefectoRespuesta::Fcs:
        return "Respuesta con FCS erróneo";
    case DefectoRespuesta::OtraOrden:
        return "Respuesta a otra orden";
    case DefectoRespuesta::CodigoFin:
        return "El autómata respondió con el código de fin " + Visible(CodigoFin(respuesta));
    case DefectoRespuesta::Ninguno:
        break;
    }
    return {};
}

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
        r.vuelta =
            static_cast<std::int32_t>(ms - static_cast<std::uint32_t>(m_escrito)); // wraps like the tick
    }
    m_traza->Registrar(r);
}

// A late reply answers a frame still owed a reply, not the last one written
// (often a check of the step sent after its time-out): the oldest whose reply
// it reads as, else the oldest of all. Its age is reckoned from that frame.
void TEnlace::Descartar(const std::string& bytes, bool entera, bool fechable) {
    auto debida = m_debidas.begin();
    if (entera) {
        const auto propia = std::find_if(m_debidas.begin(), m_debidas.end(), [&](const TDebida& d) {
            const DefectoRespuesta defecto =
                d.trama.empty() ? DefectoRespuesta::MalFormada : ExaminarRespuesta(d.trama, bytes);
            return defecto == DefectoRespuesta::Ninguno || defecto == DefectoRespuesta::CodigoFin;
        });
        if (propia != m_debidas.end()) {
            debida = propia;
        }
    }
    const std::int64_t escrita = fechable && debida != m_debidas.end() ? debida->escrita : -1;
    if (entera && debida != m_debidas.end()) {
        m_debidas.erase(m_debidas.begin(), debida + 1);
    }
    if (m_traza == nullptr) {
        return;
    }
    RegistroTraza r{Ahora(), Sentido::Leido, bytes, FinRespuesta::Descartada};
    if (escrita >= 0) {
        r.vuelta =
            static_cast<std::int32_t>(r.ms - static_cast<std::uint32_t>(escrita)); // wraps like the tick
    }
    m_traza->Registrar(r);
}

Exception TEnlace::Fallo(const std::string& trama, const std::string& respuesta,
                         DefectoRespuesta defecto) const {
    return Exception(MensajeDefecto(defecto, respuesta), m_com.NombrePuerto() + ": \"" + Visible(respuesta) +
                                                             "\" in reply to \"" +
                                                             Visible(SinRetorno(trama)) + "\"");
}

void TEnlace::Escribir(const std::string& texto, bool propia) {
    const std::uint32_t ms = Ahora();
    m_com.Escribir(texto);
    m_propias += propia ? 1 : 0;
    m_trama = texto;
    Trazar(Sentido::Escrito, texto, FinRespuesta::Completa, ms);
}

void TEnlace::Deber(TDebida debida) {
    const std::uint32_t ahora = m_com.Driver().GetTickCount();
    while (!m_debidas.empty() && m_debidas.front().escrita >= 0 &&
           ahora - static_cast<std::uint32_t>(m_debidas.front().escrita) > kOlvidoDebidaMs) {
        m_debidas.pop_front();
    }
    if (m_debidas.size() >= kMaxDebidas) {
        m_debidas.pop_front();
    }
    m_debidas.push_back(std::move(debida));
    m_quietoDesde = ahora;
}

std::string TEnlace::Leer(FinRespuesta& fin, bool trazarSilencio) {
    m_silencioVacio = false; // a read error is no silence
    std::string respuesta;
    for (int i = 0; i < kMaxRespuesta; ++i) {
        const std::string c = m_com.Leer(1, kTiempoCaracter);
        if (c.empty()) {
            // A wait cut short by Desconectar or a quit is no silence of the PLC.
            const bool abandonada = m_com.FinPendiente();
            m_silencioVacio = respuesta.empty();
            if (abandonada || trazarSilencio || !respuesta.empty()) {
                Trazar(Sentido::Leido, respuesta,
                       abandonada ? FinRespuesta::Abandonada : FinRespuesta::Timeout, Ahora());
            }
            DeberUltima(); // the PLC may be late, not silent
            throw Exception("Timeout", m_com.NombrePuerto() + ": no character within 300 ms after \"" +
                                           Visible(respuesta) + "\"");
        }
        if (c[0] == '\r') {
            fin = FinRespuesta::Completa;
            return respuesta;
        }
        respuesta += c;
    }
    fin = FinRespuesta::Cortada;
    return respuesta;
}

std::string TEnlace::LeerRespuesta() {
    FinRespuesta fin = FinRespuesta::Completa;
    std::string respuesta = Leer(fin);
    Trazar(Sentido::Leido, respuesta, fin, Ahora());
    if (fin == FinRespuesta::Cortada) {
        DeberUltima(); // the rest, up to its carriage return, is still on its way
    }
    return respuesta;
}

void TEnlace::DescartarLlegado() {
    // Found waiting, it came at some moment since the link last looked:
    // soon after that (the next tick, a poll back to back) its age is known
    // well enough; after an idle while it is not, and none is told.
    const bool fechable = m_com.Driver().GetTickCount() - m_quietoDesde <= kTiempoCaracter;
    std::string llegado = m_com.Leer(kMaxLectura, 0);
    std::size_t desde = 0;
    for (std::size_t cr = llegado.find('\r'); cr != std::string::npos; cr = llegado.find('\r', desde)) {
        Descartar(llegado.substr(desde, cr - desde), true, fechable);
        desde = cr + 1;
    }
    if (desde < llegado.size()) {
        Descartar(llegado.substr(desde), false, fechable);
    }
}

void TEnlace::Sincronizar() {
    // What has come already answers no later frame: traced, then flushed.
    DescartarLlegado();
    m_com.Vaciar();
    const std::string trama = FormarTrama(kSincronizar);
    Escribir(trama, false);
    const std::uint32_t inicio = m_com.Driver().GetTickCount();
    // Stale replies ahead of ours at the slowest line, and a second more.
    const std::uint32_t limite = m_com.LimiteEscritura(2 * kMaxRespuesta);
    const std::int64_t escrita = m_escrito;
    try {
        // A whole line that is no reply at all (garbage, a wrong FCS, this
        // frame's echo) may be the tail of a stale one or this frame's own
        // reply, spoilt: kept until the next line shows which. Followed by
        // silence, it is taken for the reply, so a line that garbles or
        // echoes says so and is not reported as silent.
        std::string dudosa;
        bool hayDudosa = false;
        std::uint32_t msDudosa = 0;
        for (;;) {
            FinRespuesta fin = FinRespuesta::Completa;
            std::string respuesta;
            try {
                respuesta = Leer(fin, !hayDudosa); // a silence leaves the debt and raises "Timeout"
            } catch (const Exception&) {
                if (!hayDudosa || !m_silencioVacio || m_com.FinPendiente()) {
                    if (hayDudosa) {
                        Descartar(dudosa, true); // it came: the traffic shows it
                    }
                    throw; // nothing to blame, or a newer line that never ended
                }
                Trazar(Sentido::Leido, dudosa, FinRespuesta::Completa, msDudosa);
                throw Fallo(trama, dudosa, ExaminarRespuesta(trama, dudosa));
            }
            const DefectoRespuesta defecto = fin == FinRespuesta::Completa
                                                 ? ExaminarRespuesta(trama, respuesta)
                                                 : DefectoRespuesta::Incompleta;
            if (hayDudosa) {
                Descartar(dudosa, true);
                hayDudosa = false;
            }
            if (defecto == DefectoRespuesta::Ninguno) {
                // The PLC answers in order: every reply owed came before this one.
                Trazar(Sentido::Leido, respuesta, fin, Ahora());
                m_debidas.clear();
                return;
            }
            if (m_com.Driver().GetTickCount() - inicio >= limite) {
                // The line never settles (a flood, endless garbage): this is what it gave.
                Trazar(Sentido::Leido, respuesta, fin, Ahora());
                throw Fallo(trama, respuesta, ExaminarRespuesta(trama, respuesta));
            }
            if (fin == FinRespuesta::Completa &&
                (defecto == DefectoRespuesta::Eco || !BienFormada(respuesta))) {
                dudosa = std::move(respuesta);
                hayDudosa = true;
                msDudosa = Ahora();
                continue;
            }
            // A late reply to an earlier frame, or its leftovers.
            Descartar(respuesta, fin == FinRespuesta::Completa);
        }
    } catch (...) {
        // The late replies it threw away settled older debts, but its own
        // reply never came: the line stays out of step.
        if (m_debidas.empty()) {
            Deber({escrita, trama});
        }
        throw;
    }
}

void TEnlace::Drenar() {
    if (m_debidas.empty() || !m_com.Conectado()) {
        return;
    }
    platform::CommDriver& driver = m_com.Driver();
    const std::uint32_t inicio = driver.GetTickCount();
    // A late reply trickling in at the slowest line still ends within this.
    const std::uint32_t limite = m_com.LimiteEscritura(kMaxRespuesta);
    std::string trozo; // discarded bytes since the last carriage return
    try {
        while (!m_debidas.empty()) {
            const std::uint32_t ahora = driver.GetTickCount();
            const std::uint32_t quieto = ahora - m_quietoDesde;
            const std::uint32_t pasado = ahora - inicio;
            if (quieto >= static_cast<std::uint32_t>(kTiempoCaracter) || pasado >= limite) {
                break;
            }
            const auto espera = static_cast<std::int16_t>(std::min<std::uint32_t>(
                static_cast<std::uint32_t>(kTiempoCaracter) - quieto, limite - pasado));
            std::string llegado = m_com.Leer(1, espera);
            if (llegado.empty()) {
                if (m_com.FinPendiente()) {
                    // Cancelled or quitting: the debt stays for the next exchange.
                    if (!trozo.empty()) {
                        Descartar(trozo, false);
                    }
                    return;
                }
                break; // quiet for the whole window
            }
            llegado += m_com.Leer(kMaxLectura, 0); // what else is queued already
            m_quietoDesde = driver.GetTickCount();
            for (char c : llegado) {
                if (c != '\r') {
                    trozo += c;
                    continue;
                }
                Descartar(trozo, true);
                trozo.clear();
            }
        }
    } catch (...) {
        m_debidas.clear(); // a read error: the device says what it has, nothing is owed any more
        throw;
    }
    if (!trozo.empty()) {
        Descartar(trozo, false);
    }
    m_debidas.clear();
}

std::string TEnlace::EnviarOrden(const std::string& trama) {
    // Nothing left from an earlier command may be taken for this reply: a
    // line that owes replies is brought in step first, what has come is
    // flushed.
    if (!m_debidas.empty()) {
        try {
            Sincronizar();
        } catch (const Exception& fallo) {
            throw EComprobacion(fallo);
        }
    }
    m_com.Vaciar();
    Escribir(trama);
    std::string respuesta = LeerRespuesta();
    const DefectoRespuesta defecto = ExaminarRespuesta(trama, respuesta);
    if (defecto == DefectoRespuesta::Ninguno) {
        return respuesta;
    }
    // Anything but a well-formed reply to this command (a good one or the
    // PLC's refusal) may be something else's: an echo, another command's
    // reply, the tail of one whose head the flush took. This frame's own
    // reply may then come behind it (a reply cut at 48 is owed already).
    if (defecto != DefectoRespuesta::CodigoFin && m_debidas.empty()) {
        DeberUltima();
    }
    throw Fallo(trama, respuesta, defecto);
}

} // namespace plcmon::link
