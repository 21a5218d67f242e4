/*
 * Publishes a station's state, signal images and line summaries over MQTT from a thread of its
 * own. The link's calls only change shared data under m_mutex and wake the thread through an
 * eventfd; Bucle copies that data out under the same lock and does the network work after
 * releasing it, so a slow broker does not hold up the link. The connection moves from Desconectado
 * to Conectando to Conectado, and Perdida takes it back and sets the next attempt. The library's
 * callbacks run inside the calls the thread makes. Detener ends the loop, and Cerrar then says
 * goodbye to the broker.
 */
#include "publicacion/Publicador.h"

#include "publicacion/Biblioteca.h"

#include "diagnostico/Hora.h"

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace plcmon::publicacion {

namespace {

using Reloj = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A station receives only acknowledgements, a few bytes each: any packet
// larger than this is a broker that should not be trusted with memory.
constexpr std::size_t kPaqueteRecibidoMaximo = 4096;

// For traces: 1500 ms reads "1.5 s" and 2000 ms "2 s".
std::string Segundos(milliseconds ms) {
    char texto[32];
    std::snprintf(texto, sizeof texto, "%g s", double(ms.count()) / 1000.0);
    return texto;
}

} // namespace

TPublicador::TPublicador(TConfigPublicacion config, std::string version, FuncionTraza traza,
                         TTiemposPublicador tiempos)
    : m_config(std::move(config)), m_version(std::move(version)), m_traza(std::move(traza)),
      m_tiempos(tiempos), m_pausa(tiempos.pausaInicial) {
    // Checked again because a configuration need not come from the URL parser, and one from
    // AnalizarUrlBroker has no station. The names go into the topics and the client id.
    if (!NombreEstacionValido(m_config.estacion)) {
        throw EConfigPublicacion("invalid station name: " + m_config.estacion);
    }
    if (!m_config.grupo.empty() && !NombreEstacionValido(m_config.grupo)) {
        throw EConfigPublicacion("invalid group name: " + m_config.grupo);
    }
    // Such as "plcmon-sala-prensa-4321". The process id keeps two runs for one station apart: a
    // broker drops the older client when an id comes twice.
    const std::string id = "plcmon-" + (m_config.grupo.empty() ? "" : m_config.grupo + "-") +
                           m_config.estacion + "-" + std::to_string(::getpid());
    m_mosq = CrearCliente(m_config, id, this);
    // A constructor that throws gets no destructor call, so the client and the library taken by
    // CrearCliente are given back here.
    auto fallar = [this](const std::string& que) {
        mosquitto_destroy(m_mosq);
        m_mosq = nullptr;
        SoltarBiblioteca();
        throw EConfigPublicacion(que);
    };
    mosquitto_connect_callback_set(m_mosq, &TPublicador::AlConectar);
    mosquitto_disconnect_callback_set(m_mosq, &TPublicador::AlDesconectar);
    mosquitto_publish_callback_set(m_mosq, &TPublicador::AlPublicar);
    // Non-blocking, so that Bucle can read it on every pass, whether or not somebody has called.
    m_aviso = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_aviso < 0) {
        fallar(std::string("eventfd: ") + std::strerror(errno));
    }
    if (!m_config.usuario.empty() && m_config.contrasena.empty()) {
        Trazar("MQTT " + Destino() + ": no password given for user " + m_config.usuario);
    }
    m_estado.version = m_version;
    m_proximoIntento = Reloj::now();
    // Last, because the thread uses the client, the eventfd and the members set above, some of
    // them without a lock.
    m_hilo = std::thread([this] { Bucle(); });
}

TPublicador::~TPublicador() {
    // The thread must have ended before its client is destroyed, and the client must be gone
    // before the library is given back.
    Detener();
    mosquitto_destroy(m_mosq);
    SoltarBiblioteca();
    if (m_aviso >= 0) {
        ::close(m_aviso);
    }
}

void TPublicador::Detener() {
    // Later calls do nothing, and one made from another thread meanwhile waits until the first is
    // through. It must not come from the publisher's own thread, so not from the trace function: a
    // thread cannot join itself.
    std::call_once(m_detenido, [this] {
        {
            std::lock_guard lock(m_mutex);
            m_parar = true;
            Avisar();
        }
        // Outside the lock: Bucle needs the mutex to see m_parar, and a join that held it would
        // never return.
        if (m_hilo.joinable()) {
            m_hilo.join();
        }
    });
}

std::string TPublicador::Destino() const {
    return DestinoBroker(m_config);
}

void TPublicador::Trazar(const std::string& mensaje) const {
    if (m_traza) {
        m_traza(mensaje);
    }
}

// The caller holds m_mutex. Until Bucle clears m_avisado, further calls cost no system call, so a
// burst of changes makes one wake-up.
void TPublicador::Avisar() {
    if (!m_avisado) {
        m_avisado = true;
        const std::uint64_t uno = 1;
        // Non-blocking; a full counter already means "awake".
        [[maybe_unused]] const auto n = ::write(m_aviso, &uno, sizeof uno);
    }
}

// --- the link's side: a short lock, no I/O but the wake-up -----------------

void TPublicador::Visto(std::uint32_t ms) {
    // A tick a little behind the last one (another thread's stamp) is no step back.
    if (!m_hayTick || static_cast<std::int32_t>(ms - m_tick) > 0) {
        // The signed difference holds across the wrap of the 32-bit tick: from 0xFFFFFFF0 to 0x10
        // it is 32, a step forward.
        m_hayTick = true;
        m_tick = ms;
        m_visto = Reloj::now();
    }
}

// The link's clock carried on from its last tick: 5000 seen 300 ms ago gives 5300. `ahora` may be
// older than m_visto, as Bucle reads the clock before it gets the lock; that counts as 0. Bucle
// asks only with the port open, so Conexion has already given a tick.
std::uint32_t TPublicador::TickAhora(Reloj::time_point ahora) const {
    const auto pasado = std::chrono::duration_cast<milliseconds>(ahora - m_visto).count();
    return m_tick + static_cast<std::uint32_t>(std::max<long long>(pasado, 0));
}

// No wake-up: the figures wait for the next periodic summary.
void TPublicador::Registrar(const link::RegistroTraza& registro) {
    std::lock_guard lock(m_mutex);
    Visto(registro.ms);
    m_estadisticas.Registrar(registro);
}

// Only the statistics change here; whether the station is polling is decided by FinSondeo.
void TPublicador::Fallo(std::uint32_t ms, const std::string& mensaje, const std::string&) {
    std::lock_guard lock(m_mutex);
    m_estadisticas.Fallo(ms, mensaje);
}

void TPublicador::FinSondeo(std::uint32_t ms, const link::TResultado& resultado) {
    std::lock_guard lock(m_mutex);
    Visto(ms);
    m_estadisticas.FinSondeo(ms, resultado);
    if (!resultado.Correcto()) {
        // Only the first failure after a good poll changes the state; the following ones just add
        // to the statistics.
        if (m_estado.sondeando) {
            m_estado.sondeando = false;
            m_estadoSucio = true;
            Avisar();
        }
        return;
    }
    const link::TImagenES& imagen = resultado.imagen;
    // The first good poll after a break sends its image even if it equals the last one. This also
    // covers the very first poll, when m_ultimaImagen holds nothing real.
    const bool empieza = !m_estado.sondeando;
    if (empieza) {
        m_estado.sondeando = true;
        m_estadoSucio = true;
    }
    if (empieza || !(imagen == m_ultimaImagen)) {
        m_ultimaImagen = imagen;
        // When the thread falls behind, the oldest image goes and the link never waits.
        if (m_colaES.size() >= kColaES) {
            m_colaES.pop_front();
        }
        // The time is taken when the image is seen, so a wait in the queue does not shift it.
        m_colaES.push_back({imagen, diagnostico::EpocaAhora()});
        Avisar();
    }
}

void TPublicador::Conexion(std::uint32_t ms, bool abierto, const link::AjustesLinea& linea) {
    std::lock_guard lock(m_mutex);
    Visto(ms);
    m_estado.abierto = abierto;
    // Until a poll succeeds on this line; it also makes that poll count as a start in FinSondeo.
    m_estado.sondeando = false;
    if (abierto) {
        // Set on opening only, so a closed station still names its last port.
        m_estado.puerto = linea.puerto;
        // A new line: its round trips are its own (the rates start afresh in
        // the module; the last failure is forgotten there too).
        m_estadisticas.Limpiar();
        m_estadisticas.Conexion(ms, abierto, linea);
        // Bucle subtracts this from the failure count, which starts over with the line. An old
        // value here could be larger than the new count, and the unsigned difference would wrap.
        m_fallidosPublicados = 0;
        m_inicioVentana = Reloj::now();
    } else {
        m_estadisticas.Conexion(ms, abierto, linea);
    }
    m_estadoSucio = true;
    Avisar();
}

// --- the publisher's thread -------------------------------------------------

void TPublicador::AlConectar(::mosquitto*, void* yo, int rc) {
    auto* p = static_cast<TPublicador*>(yo);
    if (rc == 0) {
        p->m_red = EstadoRed::Conectado;
        p->m_conectado = true;
        // Reset only once the broker has accepted, so one that takes the connection and then
        // refuses it still meets growing pauses.
        p->m_pausa = p->m_tiempos.pausaInicial;
        p->m_midEstado = -1;
        p->m_hayEstado = true; // the retained state again: a restarted broker may have lost it
        // The library formats a log line for every packet while a log
        // callback is set; only a failed connect needs its words.
        mosquitto_log_callback_set(p->m_mosq, nullptr);
        p->Trazar("MQTT " + p->Destino() + ": connected as station " + RutaEstacion(p->m_config));
    } else {
        // Only remembered: m_red stays Conectando, and the loss that follows is traced with this
        // reason.
        p->m_motivoConnack = mosquitto_connack_string(rc);
        if (!p->m_motivoConnack.empty() && p->m_motivoConnack.back() == '.') {
            p->m_motivoConnack.pop_back(); // the line goes on after it
        }
    }
}

void TPublicador::AlDesconectar(::mosquitto*, void* yo, int rc) {
    auto* p = static_cast<TPublicador*>(yo);
    // Perdida and Cerrar set this state before they disconnect, so a hang-up of our own is neither
    // traced nor counted as a loss.
    if (p->m_red == EstadoRed::Desconectado) {
        return;
    }
    std::string motivo;
    // The refusal comes first, since the closed socket is only its consequence.
    if (!p->m_motivoConnack.empty()) {
        motivo = "the broker refused the connection: " + p->m_motivoConnack;
    } else if (rc == MOSQ_ERR_ERRNO && errno != 0) {
        motivo = std::string("connection lost: ") + std::strerror(errno);
    } else {
        motivo = std::string("connection lost: ") + mosquitto_strerror(rc);
    }
    p->Perdida(motivo, Reloj::now());
}

void TPublicador::AlPublicar(::mosquitto*, void* yo, int mid) {
    auto* p = static_cast<TPublicador*>(yo);
    // For QoS 1 the library calls this once the broker has acknowledged, which frees
    // PublicarPendiente to send the next state.
    if (mid == p->m_midEstado) {
        p->m_midEstado = -1;
    }
    if (mid == p->m_midCierre) {
        p->m_cierreConfirmado = true;
    }
}

void TPublicador::AlRegistrar(::mosquitto*, void* yo, int nivel, const char* texto) {
    if (nivel == MOSQ_LOG_ERR && texto != nullptr) {
        // The last error wins; Perdida adds it in brackets to its trace.
        static_cast<TPublicador*>(yo)->m_errorBiblioteca = texto;
    }
}

void TPublicador::Intentar(Reloj::time_point ahora) {
    TEstadoEstacion ultimo;
    {
        std::lock_guard lock(m_mutex);
        ultimo = m_estado;
    }
    // The will is what the broker publishes if this station vanishes without a DISCONNECT:
    // everything off, the version and the port name kept.
    ultimo.enLinea = false;
    ultimo.sondeando = false;
    ultimo.abierto = false;
    const std::string voluntad = JsonEstado(ultimo);
    const std::string tema = Tema(RutaEstacion(m_config), kHojaEstado);
    // The will travels in the CONNECT, so it must be set before connecting, and each attempt
    // renews it with the current port. Retained at QoS 1 under the state's own topic, it replaces
    // the last "en_linea":true.
    mosquitto_will_set(m_mosq, tema.c_str(), int(voluntad.size()), voluntad.data(), 1, true);

    m_motivoConnack.clear();
    m_errorBiblioteca.clear();
    mosquitto_log_callback_set(m_mosq, &TPublicador::AlRegistrar);
    // So that an old error is not given later as the reason of a loss.
    errno = 0;
    auto conectar = [this] {
        return mosquitto_connect_async(m_mosq, m_config.host.c_str(), m_config.puerto, m_tiempos.keepalive);
    };
    const int rc = m_config.tls ? EnExclusiva(conectar) : conectar();
    // Success means only that the connection has begun; the broker's answer comes through
    // AlConectar, and m_limiteConnack bounds the wait for it.
    if (rc == MOSQ_ERR_SUCCESS) {
        m_red = EstadoRed::Conectando;
        m_limiteConnack = ahora + m_tiempos.esperaConnack;
        return;
    }
    const std::string detalle = rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc);
    m_red = EstadoRed::Conectando; // so that Perdida traces it
    Perdida("cannot connect: " + detalle, ahora);
}

// The one way back to Desconectado while the loop runs. A second report of the same loss returns
// at once, so it is traced once and the pause doubles once.
void TPublicador::Perdida(const std::string& motivo, Reloj::time_point ahora) {
    if (m_red == EstadoRed::Desconectado) {
        return;
    }
    // Before the disconnect below, whose callback would otherwise report this loss again.
    m_red = EstadoRed::Desconectado;
    m_conectado = false;
    m_midEstado = -1;
    if (mosquitto_socket(m_mosq) >= 0) {
        mosquitto_disconnect(m_mosq);
    }
    // Old images would only replay the past to the overview; keep the newest.
    while (m_pendienteES.size() > 1) {
        m_pendienteES.pop_front();
    }
    std::string linea = "MQTT " + Destino() + ": " + motivo;
    if (!m_errorBiblioteca.empty()) {
        linea += " (" + m_errorBiblioteca + ")";
        m_errorBiblioteca.clear();
    }
    Trazar(linea + "; next attempt in " + Segundos(m_pausa));
    m_proximoIntento = ahora + m_pausa;
    // The wait just traced is the one used; the doubling is for the next loss. From 1 s with a
    // maximum of 5 s the waits are 1, 2, 4, 5, 5.
    m_pausa = std::min(m_pausa * 2, m_tiempos.pausaMaxima);
}

bool TPublicador::Publicar(const std::string& hoja, const std::string& carga, int qos, bool retenido,
                           int* mid) {
    const std::string tema = Tema(RutaEstacion(m_config), hoja);
    const int rc =
        mosquitto_publish(m_mosq, mid, tema.c_str(), int(carga.size()), carga.data(), qos, retenido);
    // True means that the library took the message, not that the broker has it; for that,
    // AlPublicar reports the `mid`.
    return rc == MOSQ_ERR_SUCCESS;
}

void TPublicador::PublicarPendiente() {
    if (m_red != EstadoRed::Conectado) {
        return;
    }
    // The newest state wins: one retained state in flight at a time.
    if (m_hayEstado && m_midEstado < 0) {
        TEstadoEstacion e = m_estadoAPublicar;
        // Set only here, on a live connection; the shared m_estado keeps it false.
        e.enLinea = true;
        int mid = -1;
        if (Publicar(kHojaEstado, JsonEstado(e), 1, true, &mid)) {
            m_midEstado = mid;
            // If the library refuses the message, the flag stays up and the next pass tries again.
            m_hayEstado = false;
        }
    }
    // QoS 0 images only onto an idle socket, so a slow broker fills our
    // bounded queue and not the library's.
    while (!m_pendienteES.empty() && m_red == EstadoRed::Conectado && !mosquitto_want_write(m_mosq)) {
        // A copy, because the entry is popped before it is sent. At QoS 0 an image is tried once
        // and not put back.
        const TMuestraES m = m_pendienteES.front();
        m_pendienteES.pop_front();
        Publicar(kHojaES, JsonES(m.imagen, m.t), 0, false, nullptr);
    }
}

void TPublicador::Bucle() {
    for (;;) {
        const auto ahora = Reloj::now();
        std::uint64_t cuenta = 0;
        // Emptied before m_avisado is cleared. The other way round, this read could swallow a new
        // wake-up while the flag stayed up, and later calls to Avisar would write nothing. As it
        // is, the worst case is one pass too many.
        [[maybe_unused]] const auto n = ::read(m_aviso, &cuenta, sizeof cuenta);
        bool parar = false;
        std::string linea;
        {
            std::lock_guard lock(m_mutex);
            m_avisado = false;
            parar = m_parar;
            if (m_estadoSucio) {
                m_estadoAPublicar = m_estado;
                m_hayEstado = true;
                m_estadoSucio = false;
            } else if (m_hayEstado) {
                // A state still waiting, or asked for again by AlConectar, is refreshed, so the
                // newest one goes out.
                m_estadoAPublicar = m_estado;
            }
            // Into a queue only this thread touches, so that sending needs no lock. It has the
            // same bound and also drops the oldest first.
            for (const TMuestraES& m : m_colaES) {
                if (m_pendienteES.size() >= kColaES) {
                    m_pendienteES.pop_front();
                }
                m_pendienteES.push_back(m);
            }
            m_colaES.clear();
            if (!m_estado.abierto) {
                m_lineaActiva = false;
            } else if (!m_lineaActiva) {
                m_lineaActiva = true;
                // The first summary comes a full period after the port was opened, the time
                // Conexion put in m_inicioVentana.
                m_proximaLinea = m_inicioVentana + m_tiempos.periodoLinea;
            } else if (ahora >= m_proximaLinea) {
                const diagnostico::TResumen e = m_estadisticas.Resumen(TickAhora(ahora));
                TResumenLinea r;
                r.sondeosPorSegundo = e.sondeosPorSegundo;
                // Failures since the last summary: a total of 7 with 5 already told gives 2. The
                // cap keeps the count within an int.
                r.fallos = static_cast<int>(
                    std::min<std::uint64_t>(e.sondeosFallidos - m_fallidosPublicados, 1u << 30));
                r.fallosTotal = static_cast<std::int64_t>(e.sondeosFallidos);
                r.ultimoFallo = e.ultimoFallo;
                if (e.vueltas > 0) {
                    r.vueltaMediana = e.vueltaMediana;
                }
                r.t = diagnostico::EpocaAhora();
                // Built under the lock, with the figures it belongs to, but sent after it is
                // released.
                linea = JsonLinea(r);
                m_fallidosPublicados = e.sondeosFallidos;
                m_inicioVentana = ahora;
                m_proximaLinea = ahora + m_tiempos.periodoLinea;
            }
        }
        if (m_red != EstadoRed::Conectado) {
            // Without a connection only the newest image is worth keeping; it goes out after the
            // next connect.
            while (m_pendienteES.size() > 1) {
                m_pendienteES.pop_front();
            }
        }
        if (parar) {
            break;
        }

        if (m_red == EstadoRed::Desconectado && ahora >= m_proximoIntento) {
            Intentar(ahora);
        } else if (m_red == EstadoRed::Conectando && ahora >= m_limiteConnack) {
            Perdida("no answer from the broker within " + Segundos(m_tiempos.esperaConnack), ahora);
        }
        PublicarPendiente();
        // A summary that falls due without a connection is dropped; its failures still show in the
        // running total.
        if (!linea.empty() && m_red == EstadoRed::Conectado) {
            Publicar(kHojaLinea, linea, 0, false, nullptr);
        }

        // Sleep on the socket and the wake-up until the next deadline.
        auto limite = ahora + milliseconds(1000); // keep-alive work
        if (m_red == EstadoRed::Desconectado) {
            limite = std::min(limite, m_proximoIntento);
        } else if (m_red == EstadoRed::Conectando) {
            limite = std::min(limite, m_limiteConnack);
        }
        if (m_lineaActiva) {
            limite = std::min(limite, m_proximaLinea);
        }
        const auto espera = std::chrono::duration_cast<milliseconds>(limite - Reloj::now()).count();
        // The cast cuts fractions: with 0.7 ms left it gives 0, and the loop would spin until the
        // deadline. One more millisecond lets it pass. A deadline already 20 ms gone gives -19,
        // clamped to 0.
        Paso(int(std::clamp<long long>(espera + 1, 0, 1000)), true);
        // The library may have closed its socket without AlDesconectar having reported it; without
        // this the loop would go on as if connected.
        if (m_red != EstadoRed::Desconectado && mosquitto_socket(m_mosq) < 0) {
            Perdida(m_motivoConnack.empty() ? "connection lost"
                                            : "the broker refused the connection: " + m_motivoConnack,
                    Reloj::now());
        }
    }
    Cerrar();
}

// One round of poll, read, write and upkeep, used by the loop and by Cerrar. After it the
// connection may be gone, so callers look at m_red or the socket again.
void TPublicador::Paso(int esperaMs, bool conAviso) {
    pollfd fds[2] = {{m_aviso, POLLIN, 0}, {mosquitto_socket(m_mosq), POLLIN | POLLRDHUP, 0}};
    pollfd& red = fds[1];
    if (red.fd >= 0 && mosquitto_want_write(m_mosq)) {
        // Only while something waits to go out: an idle socket is nearly always writable, and poll
        // would return at once every time.
        red.events |= POLLOUT;
    }
    // Cerrar does not read the eventfd, so a pending wake-up would end each of its waits at once.
    if (!conAviso) {
        fds[0].fd = -1; // poll skips it
    }
    if (::poll(fds, red.fd >= 0 ? 2 : 1, esperaMs) > 0 && red.fd >= 0) {
        if (red.revents & (POLLIN | POLLERR | POLLHUP | POLLRDHUP)) {
            const TLectura r = LeerAcotado(m_mosq, kPaqueteRecibidoMaximo, red.revents);
            if (r.demasiado > 0) {
                Perdida("the broker sent a packet of " + std::to_string(r.demasiado) +
                            " bytes (a station takes at most " + std::to_string(kPaqueteRecibidoMaximo) +
                            "); connection closed unread",
                        Reloj::now());
                // The DISCONNECT out at once: the library closes the socket after it.
                mosquitto_loop_write(m_mosq, 1);
                return;
            }
        }
        // Asked again, because the read may have closed the socket.
        if (mosquitto_socket(m_mosq) >= 0 && (red.revents & POLLOUT)) {
            mosquitto_loop_write(m_mosq, 1);
        }
    }
    if (mosquitto_socket(m_mosq) >= 0) {
        // Also after a timeout: the library sends its keep-alive pings from here and notices a
        // broker that has gone silent.
        mosquitto_loop_misc(m_mosq);
    }
}

void TPublicador::Cerrar() {
    if (m_red == EstadoRed::Conectado) {
        TEstadoEstacion e;
        {
            std::lock_guard lock(m_mutex);
            e = m_estado;
        }
        // A clean DISCONNECT makes the broker discard the will, so the offline state has to be
        // published by hand. `abierto` stays as the link last gave it.
        e.enLinea = false;
        e.sondeando = false;
        int mid = -1;
        if (Publicar(kHojaEstado, JsonEstado(e), 1, true, &mid)) {
            m_midCierre = mid;
            const auto limite = Reloj::now() + m_tiempos.esperaCierre;
            // Ends with the acknowledgement, a lost connection or the time limit, whichever is
            // first, so that a dead broker cannot hold up Detener for long.
            while (!m_cierreConfirmado && m_red == EstadoRed::Conectado && Reloj::now() < limite &&
                   mosquitto_socket(m_mosq) >= 0) {
                Paso(50, false);
            }
        }
    }
    m_red = EstadoRed::Desconectado; // a clean end, nothing to trace
    m_conectado = false;
    if (mosquitto_socket(m_mosq) >= 0) {
        mosquitto_disconnect(m_mosq);
        // The DISCONNECT tells the broker to drop the will; give it a moment to leave.
        const auto limite = Reloj::now() + milliseconds(200);
        // mosquitto_disconnect may leave its packet queued; Paso writes it out as soon as the
        // socket takes it.
        while (mosquitto_socket(m_mosq) >= 0 && mosquitto_want_write(m_mosq) && Reloj::now() < limite) {
            Paso(20, false);
        }
    }
}

} // namespace plcmon::publicacion
