/*
 * Turns the link's events into running counters and short histories, from which Resumen reckons
 * the figures on demand without changing them. Traffic records feed the character counts, round
 * trips and late replies, while poll ends feed the good and failed counts. Ticks are 32-bit
 * milliseconds that wrap, so ages are taken as unsigned differences. Totals and round trips last
 * until Limpiar; the histories behind the rates are pruned as events arrive and start again when
 * the port opens.
 */
#include "diagnostico/Estadisticas.h"

#include <algorithm>
#include <cmath>

namespace plcmon::diagnostico {

namespace {

// Podar applies the age limit first and then this cap, which discards the oldest entries.
constexpr std::size_t kRecientes = 65536; // recent events kept for the rates, whatever the flood

// Drops what is older than the window before `ahora`; the 32-bit tick wraps,
// so ages are differences.
template <typename D, typename F> void Podar(D& d, std::uint32_t ahora, F ms) {
    // The unsigned difference survives the wrap: with `ahora` at 100 and an entry at 4294967000
    // the age is 396 ms, so the entry stays.
    while (!d.empty() && std::uint32_t(ahora - ms(d.front())) > TEstadisticas::kVentana) {
        d.pop_front();
    }
    while (d.size() > kRecientes) {
        d.pop_front();
    }
}

} // namespace

// The start bit is the leading 1, and parity adds a bit for every setting but Ninguna: 8 data
// bits, no parity and 1 stop bit give 10.
int BitsPorCaracter(const link::AjustesLinea& linea) {
    return 1 + linea.bitsDatos + (linea.paridad != link::AjustesLinea::Paridad::Ninguna ? 1 : 0) +
           linea.bitsStop;
}

const char* NombreParidad(const link::AjustesLinea& linea) {
    using P = link::AjustesLinea::Paridad;
    switch (linea.paridad) {
    case P::Ninguna:
        return "sin paridad";
    case P::Impar:
        return "paridad impar";
    case P::Marca:
        return "paridad marca";
    case P::Espacio:
        return "paridad espacio";
    // Par leaves the switch for the final return, which also gives a result for a value outside
    // the enumeration.
    case P::Par:
        break;
    }
    return "paridad par";
}

// Takes the element at rank ceil(q * n), counted from 1, with no interpolation: for 10 values, q =
// 0.95 gives rank 10 and q = 0.5 gives rank 5. An empty sample gives -1.
std::int32_t Cuantil(const std::vector<std::int32_t>& ordenadas, double q) {
    if (ordenadas.empty()) {
        return -1;
    }
    const auto n = ordenadas.size();
    auto rango = static_cast<std::size_t>(std::ceil(q * double(n)));
    // Keeps the rank within 1..n, so that `rango - 1` is a valid index even if q is 0 or the
    // product rounds past n.
    rango = std::clamp<std::size_t>(rango, 1, n);
    return ordenadas[rango - 1];
}

// The first event after a start or a Limpiar fixes the beginning of the rate reckoning; later ones
// leave it alone. Conexion sets it directly, since an opening must move it.
void TEstadisticas::Empezar(std::uint32_t ms) {
    if (!m_empezado) {
        m_empezado = true;
        m_inicio = ms;
    }
}

void TEstadisticas::Registrar(const link::RegistroTraza& registro) {
    Empezar(registro.ms);
    // A reply's carriage return crossed the line too.
    const auto caracteres = static_cast<std::uint32_t>(
        std::min<std::size_t>(registro.bytes.size(), 0xFFFFFFF0u) +
        (registro.sentido == link::Sentido::Leido && registro.fin == link::FinRespuesta::Completa ? 1 : 0));
    // Counted before the returns below, because written frames and discarded replies occupied the
    // line as well.
    m_bytes.emplace_back(registro.ms, caracteres);
    Podar(m_bytes, registro.ms, [](const auto& p) { return p.first; });
    if (registro.sentido == link::Sentido::Escrito) {
        return;
    }
    if (registro.fin == link::FinRespuesta::Descartada) {
        // Its age is the link's, from the frame it answers (-1: it answers
        // no frame the link knows, and no other frame's age is made up).
        const std::int32_t edad = registro.vuelta;
        // Ages 0 to 299 leave here; 300 counts as late, and so does -1, which is then kept as an
        // unknown age.
        if (edad >= 0 && edad < kPlazo) {
            return; // it came in time, after its exchange had failed on another's reply: not late
        }
        ++m_tardias;
        m_msUltimaTardia = registro.ms;
        m_ultimaTardia = edad;
        return;
    }
    // Only a reply that came whole answered its exchange.
    if (registro.fin == link::FinRespuesta::Completa && registro.vuelta >= 0) {
        if (m_vueltas.size() < kVueltas) {
            m_vueltas.push_back(registro.vuelta);
        } else {
            m_vueltas[m_proximaVuelta] = registro.vuelta;
        }
        // While the vector fills, this index keeps step with its size and returns to 0 at the
        // thousandth entry, so the next value overwrites the oldest.
        m_proximaVuelta = (m_proximaVuelta + 1) % kVueltas;
    }
}

// Counts failures by message without touching the failed poll total, which belongs to FinSondeo.
void TEstadisticas::Fallo(std::uint32_t ms, const std::string& mensaje) {
    (void)ms;
    m_ultimoFallo = mensaje;
    auto it = m_fallos.find(mensaje);
    if (it != m_fallos.end()) {
        ++it->second;
    } else if (m_fallos.size() < kTipos) {
        m_fallos.emplace(mensaje, 1);
    } else {
        // Messages already in the map keep their own count; a new one arriving once 64 are held is
        // added to this shared entry.
        ++m_fallos["(otros)"];
    }
}

void TEstadisticas::FinSondeo(std::uint32_t ms, const link::TResultado& resultado) {
    Empezar(ms);
    const bool correcto = resultado.Correcto();
    if (correcto) {
        ++m_correctos;
        m_hayCorrecto = true;
        m_ultimoCorrecto = ms;
    } else {
        ++m_fallidos;
        // A failure without a message leaves the previous text in place.
        if (std::string mensaje = link::MensajeDe(resultado.fallo); !mensaje.empty()) {
            m_ultimoFallo = mensaje;
        }
    }
    m_sondeos.emplace_back(ms, correcto);
    Podar(m_sondeos, ms, [](const auto& p) { return p.first; });
}

// Closing changes just the connected flag, so the line settings and the figures remain readable
// afterwards.
void TEstadisticas::Conexion(std::uint32_t ms, bool abierto, const link::AjustesLinea& linea) {
    m_conectado = abierto;
    if (abierto) {
        m_linea = linea;
        // Rates start afresh with the line: the time it was closed is no idle line.
        m_empezado = true;
        m_inicio = ms;
        m_sondeos.clear();
        m_bytes.clear();
        m_ultimoFallo.clear();
    }
}

// The connection state is copied out before the reset and put back, because clearing the figures
// does not close the port. The rate reckoning starts again at the next event.
void TEstadisticas::Limpiar() {
    const bool conectado = m_conectado;
    const link::AjustesLinea linea = m_linea;
    *this = TEstadisticas();
    m_conectado = conectado;
    m_linea = linea;
}

TResumen TEstadisticas::Resumen(std::uint32_t ahora) const {
    TResumen r;
    r.sondeosCorrectos = m_correctos;
    r.sondeosFallidos = m_fallidos;
    r.fallosPorTipo.assign(m_fallos.begin(), m_fallos.end());
    // The map hands its messages over in key order, and the stable sort keeps that order between
    // equal counts.
    std::stable_sort(r.fallosPorTipo.begin(), r.fallosPorTipo.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });

    // Sorts a copy: m_vueltas must keep its ring order for Registrar to overwrite the oldest
    // entry.
    std::vector<std::int32_t> v = m_vueltas;
    std::sort(v.begin(), v.end());
    r.vueltas = v.size();
    if (!v.empty()) {
        r.vueltaMin = v.front();
        r.vueltaMax = v.back();
        r.vueltaMediana = Cuantil(v, 0.5);
        r.vueltaP95 = Cuantil(v, 0.95);
    }

    if (m_empezado) {
        // Until the window has filled, the divisor is the time elapsed: 10 good polls in the first
        // 2000 ms make 5 per second, not 2. A zero span leaves the rates at 0.
        const std::uint32_t tramo = std::min<std::uint32_t>(kVentana, ahora - m_inicio);
        if (tramo > 0) {
            // Pruning happens when events arrive, so on a quiet line the histories may still hold
            // entries that are too old by now.
            auto reciente = [&](std::uint32_t t) { return std::uint32_t(ahora - t) <= tramo; };
            std::uint64_t buenos = 0, malos = 0;
            for (const auto& [t, correcto] : m_sondeos) {
                if (reciente(t)) {
                    ++(correcto ? buenos : malos);
                }
            }
            r.sondeosPorSegundo = double(buenos) * 1000.0 / double(tramo);
            r.fallidosPorSegundo = double(malos) * 1000.0 / double(tramo);
            std::uint64_t caracteres = 0;
            for (const auto& [t, n] : m_bytes) {
                if (reciente(t)) {
                    caracteres += n;
                }
            }
            // Time the characters needed at the line's speed: 480 characters of 11 bits at 9600
            // baud take 550 ms, an occupation of 0.11 over 5000 ms. The lower bound of 1 avoids
            // dividing by zero.
            const double msLinea =
                double(caracteres) * BitsPorCaracter(m_linea) * 1000.0 / double(std::max(m_linea.baudios, 1));
            r.ocupacion = std::min(1.0, msLinea / double(tramo));
        }
    }
    if (m_hayCorrecto) {
        // A poll stamped a moment after `ahora` was read is no wrap-around.
        const std::uint32_t edad = ahora - m_ultimoCorrecto;
        r.desdeUltimoCorrecto = edad > 0x80000000u ? 0 : edad;
        r.msUltimoCorrecto = m_ultimoCorrecto;
    }
    r.tardias = m_tardias;
    r.ultimaTardia = m_ultimaTardia;
    r.msUltimaTardia = m_msUltimaTardia;
    r.ultimoFallo = m_ultimoFallo;
    r.conectado = m_conectado;
    r.linea = m_linea;
    return r;
}

} // namespace plcmon::diagnostico
