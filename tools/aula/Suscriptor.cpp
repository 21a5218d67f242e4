#include "Suscriptor.h"

#include "publicacion/Biblioteca.h"

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace plcmon::aula {

void TBuzon::Poner(std::string tema, std::string carga) {
    if (carga.size() > kCargaMaxima) {
        return;
    }
    const bool soloUltimo = !tema.ends_with("/es");
    std::lock_guard lock(m_mutex);
    auto it = m_temas.find(tema);
    if (it == m_temas.end()) {
        if (m_temas.size() >= kTemas) {
            ++m_perdidos;
            return;
        }
        it = m_temas.emplace(std::move(tema), std::deque<std::string>{}).first;
    }
    std::deque<std::string>& cola = it->second;
    if (soloUltimo) {
        cola.clear();
    } else if (cola.size() >= kPorTema) {
        cola.pop_front();
    }
    cola.push_back(std::move(carga));
}

std::vector<TMensajeBroker> TBuzon::Tomar() {
    std::map<std::string, std::deque<std::string>> temas;
    {
        std::lock_guard lock(m_mutex);
        temas.swap(m_temas);
    }
    std::size_t n = 0;
    for (const auto& [tema, cola] : temas) {
        n += cola.size();
    }
    std::vector<TMensajeBroker> out;
    out.reserve(n);
    // The topic copied for all but its last message, which takes it.
    while (!temas.empty()) {
        auto nodo = temas.extract(temas.begin());
        std::deque<std::string>& cola = nodo.mapped();
        for (std::size_t k = 0; k + 1 < cola.size(); ++k) {
            out.push_back({nodo.key(), std::move(cola[k])});
        }
        if (!cola.empty()) {
            out.push_back({std::move(nodo.key()), std::move(cola.back())});
        }
    }
    return out;
}

namespace {

// An MQTT variable byte integer at `p` (at most 4 bytes); false when it does
// not end within `n` bytes or within 4.
bool LeerVarint(const unsigned char* p, std::size_t n, std::size_t& valor, std::size_t& bytes) {
    valor = 0;
    std::size_t multiplicador = 1;
    for (bytes = 1; bytes <= 4 && bytes <= n; ++bytes) {
        const unsigned char b = p[bytes - 1];
        valor += (b & 127u) * multiplicador;
        multiplicador *= 128;
        if ((b & 128u) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

std::size_t LeerPublicaciones(const unsigned char* datos, std::size_t n, std::size_t limite,
                              const std::function<void(std::string_view, std::string_view)>& publicacion) {
    std::size_t pos = 0;
    while (pos < n) {
        // PUBLISH, QoS 0 (no packet id, nothing to acknowledge).
        if ((datos[pos] >> 4) != 3 || (datos[pos] & 0x06) != 0) {
            break;
        }
        std::size_t largo = 0;
        std::size_t k = 0;
        if (!LeerVarint(datos + pos + 1, n - pos - 1, largo, k)) {
            break;
        }
        const std::size_t total = 1 + k + largo;
        if (total > limite || pos + total > n) {
            break;
        }
        const unsigned char* cuerpo = datos + pos + 1 + k;
        if (largo < 2) {
            break;
        }
        const std::size_t largoTema = (std::size_t(cuerpo[0]) << 8) | cuerpo[1];
        std::size_t propiedades = 0;
        std::size_t kp = 0;
        // An empty topic is a topic alias; a NUL is not allowed: the library's.
        if (largoTema == 0 || 2 + largoTema >= largo || std::memchr(cuerpo + 2, 0, largoTema) != nullptr ||
            !LeerVarint(cuerpo + 2 + largoTema, largo - 2 - largoTema, propiedades, kp) ||
            2 + largoTema + kp + propiedades > largo) {
            break;
        }
        const std::size_t inicioCarga = 2 + largoTema + kp + propiedades;
        publicacion(
            std::string_view(reinterpret_cast<const char*>(cuerpo + 2), largoTema),
            std::string_view(reinterpret_cast<const char*>(cuerpo + inicioCarga), largo - inicioCarga));
        pos += total;
    }
    return pos;
}

TSuscriptor::TSuscriptor(const publicacion::TConfigPublicacion& config,
                         std::chrono::milliseconds pausaInicial)
    : m_config(config), m_pausaInicial(pausaInicial), m_pausa(pausaInicial) {
    const std::string id = "plcmon-aula-" + std::to_string(::getpid());
    m_mosq = publicacion::CrearCliente(m_config, id, this, kPaqueteMaximo);
    mosquitto_connect_callback_set(m_mosq, &TSuscriptor::AlConectar);
    mosquitto_message_callback_set(m_mosq, &TSuscriptor::AlMensaje);
    m_aviso = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_proximoIntento = std::chrono::steady_clock::now();
    m_hilo = std::thread([this] { Bucle(); });
}

TSuscriptor::~TSuscriptor() {
    m_parar = true;
    const std::uint64_t uno = 1;
    [[maybe_unused]] const auto n = ::write(m_aviso, &uno, sizeof uno);
    m_hilo.join();
    if (mosquitto_socket(m_mosq) >= 0) {
        mosquitto_disconnect(m_mosq);
        mosquitto_loop_write(m_mosq, 1);
    }
    mosquitto_destroy(m_mosq);
    publicacion::SoltarBiblioteca();
    if (m_aviso >= 0) {
        ::close(m_aviso);
    }
}

std::string TSuscriptor::UltimoError() const {
    std::lock_guard lock(m_mutex);
    return m_error;
}

std::string TSuscriptor::Destino() const {
    return publicacion::DestinoBroker(m_config);
}

void TSuscriptor::Error(const std::string& texto) {
    std::lock_guard lock(m_mutex);
    m_error = texto;
}

void TSuscriptor::Intentar() {
    // The library's words on a failed connect (TLS: OpenSSL's reason); while
    // connected it would format a line for every message.
    mosquitto_log_callback_set(m_mosq, &TSuscriptor::AlRegistrar);
    const int rc = publicacion::EnExclusiva(
        [this] { return mosquitto_connect_async(m_mosq, m_config.host.c_str(), m_config.puerto, 30); });
    m_enRed = true;
    m_limiteConnack = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    if (rc != MOSQ_ERR_SUCCESS) {
        Error(publicacion::TextoErrorMqtt(rc));
        Perdida("");
    }
}

void TSuscriptor::Perdida(const std::string& motivo) {
    if (!m_enRed) {
        return;
    }
    m_enRed = false;
    {
        std::lock_guard lock(m_mutex);
        if (!motivo.empty()) {
            m_error = motivo;
        } else if (m_error.empty()) {
            m_error = publicacion::TextoErrorMqtt(MOSQ_ERR_CONN_LOST);
        }
    }
    m_estado = Estado::Caido;
    if (mosquitto_socket(m_mosq) >= 0) {
        mosquitto_disconnect(m_mosq);
        mosquitto_loop_write(m_mosq, 1); // the DISCONNECT out; the library closes after it
    }
    m_proximoIntento = std::chrono::steady_clock::now() + m_pausa;
    m_pausa = std::min(m_pausa * 2, std::chrono::milliseconds(30000));
}

void TSuscriptor::Bucle() {
    using Reloj = std::chrono::steady_clock;
    while (!m_parar) {
        const auto ahora = Reloj::now();
        if (!m_enRed && ahora >= m_proximoIntento) {
            Intentar();
        } else if (m_enRed && m_estado != Estado::Conectado && ahora >= m_limiteConnack) {
            Perdida("El broker no responde.");
        }
        auto limite = ahora + std::chrono::milliseconds(1000); // keep-alive work
        if (!m_enRed) {
            limite = std::min(limite, m_proximoIntento);
        } else if (m_estado != Estado::Conectado) {
            limite = std::min(limite, m_limiteConnack);
        }
        const auto espera =
            std::chrono::duration_cast<std::chrono::milliseconds>(limite - Reloj::now()).count();
        pollfd fds[2] = {{m_aviso, POLLIN, 0}, {mosquitto_socket(m_mosq), POLLIN | POLLRDHUP, 0}};
        pollfd& red = fds[1];
        bool leido = false;
        if (red.fd >= 0 && mosquitto_want_write(m_mosq)) {
            red.events |= POLLOUT;
        }
        if (::poll(fds, red.fd >= 0 ? 2 : 1, int(std::clamp<long long>(espera + 1, 0, 1000))) > 0 &&
            red.fd >= 0) {
            if (red.revents & (POLLIN | POLLERR | POLLHUP | POLLRDHUP)) {
                if ((red.revents & (POLLERR | POLLHUP | POLLRDHUP)) == 0) {
                    TomarPublicaciones();
                }
                const publicacion::TLectura r =
                    mosquitto_socket(m_mosq) < 0
                        ? publicacion::TLectura{}
                        : publicacion::LeerAcotado(m_mosq, kPaqueteMaximo, red.revents);
                if (r.demasiado > 0) {
                    Perdida("El broker envió un paquete de " + std::to_string(r.demasiado) +
                            " bytes, más de los " + std::to_string(kPaqueteMaximo) +
                            " pedidos: conexión cerrada sin leerlo.");
                    continue;
                }
                // Let a few ms of messages gather: one wake-up takes many,
                // where each TCP segment would otherwise wake this thread.
                leido = true;
            }
            if (mosquitto_socket(m_mosq) >= 0 && (red.revents & POLLOUT)) {
                mosquitto_loop_write(m_mosq, 1);
            }
        }
        if (mosquitto_socket(m_mosq) >= 0) {
            mosquitto_loop_misc(m_mosq);
        }
        if (m_enRed && mosquitto_socket(m_mosq) < 0) {
            Perdida("");
        }
        if (leido) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kPausaLectura));
        }
    }
}

void TSuscriptor::TomarPublicaciones() {
    // The library reads a packet in three or four reads (its type, each byte
    // of its length, the rest): at 15000 messages a second most of this
    // thread's time. The stations' messages come whole and in runs, so they
    // are read here, a run in one read; the broker's other packets, TLS and
    // a packet still coming stay the library's.
    const int fd = mosquitto_socket(m_mosq);
    if (fd < 0 || m_estado != Estado::Conectado || mosquitto_ssl_get(m_mosq) != nullptr) {
        return;
    }
    m_vista.resize(kPaqueteMaximo + 16);
    // Again while whole ones are there: a burst from the broker is still
    // coming in while the first of it is read. A bounded number of times, so
    // that the keep-alive and a stop are not kept waiting.
    for (int vuelta = 0; vuelta < 64; ++vuelta) {
        const ssize_t n = ::recv(fd, m_vista.data(), m_vista.size(), MSG_PEEK | MSG_DONTWAIT);
        if (n <= 0) {
            break;
        }
        const std::size_t hasta = LeerPublicaciones(m_vista.data(), std::size_t(n), kPaqueteMaximo,
                                                    [](std::string_view, std::string_view) {});
        if (hasta == 0) {
            break;
        }
        // The same bytes again, now taken off the socket (they are queued:
        // one read takes them all); only what was read is delivered.
        const ssize_t leidos = ::recv(fd, m_vista.data(), hasta, MSG_DONTWAIT);
        const std::size_t tomados = leidos > 0 ? std::size_t(leidos) : 0;
        LeerPublicaciones(m_vista.data(), tomados, kPaqueteMaximo,
                          [this](std::string_view tema, std::string_view carga) {
                              if (tema.starts_with("plcmon/") && carga.size() <= TBuzon::kCargaMaxima) {
                                  m_buzon.Poner(std::string(tema), std::string(carga));
                              }
                          });
        if (tomados != hasta) { // a packet cut in two: the stream cannot be read on
            Perdida(publicacion::TextoErrorMqtt(MOSQ_ERR_CONN_LOST));
            return;
        }
    }
    // A wake-up mark left for a packet taken here is cleared by the bounded
    // read that follows, which finds the socket empty or marks anew.
}

void TSuscriptor::AlConectar(::mosquitto* m, void* yo, int rc) {
    auto* s = static_cast<TSuscriptor*>(yo);
    if (rc != 0) {
        // MQTT 5 reason codes start at 128; the older refusals are 1 to 5.
        s->Error(rc >= 128 ? std::string(mosquitto_reason_string(rc)) : publicacion::TextoRechazoMqtt(rc));
        return;
    }
    mosquitto_log_callback_set(m, nullptr);
    // Stations without a group and stations of a group ("plcmon/GROUP/STATION/...").
    for (const char* filtro : {"plcmon/+/estado", "plcmon/+/es", "plcmon/+/linea", "plcmon/+/+/estado",
                               "plcmon/+/+/es", "plcmon/+/+/linea"}) {
        mosquitto_subscribe(m, nullptr, filtro, 0);
    }
    s->Error("");
    s->m_pausa = s->m_pausaInicial;
    ++s->m_conexiones;
    s->m_estado = Estado::Conectado;
}

void TSuscriptor::AlRegistrar(::mosquitto*, void* yo, int nivel, const char* texto) {
    if (nivel == MOSQ_LOG_ERR && texto != nullptr) {
        static_cast<TSuscriptor*>(yo)->Error(publicacion::TextoRegistroMqtt(texto));
    }
}

void TSuscriptor::AlMensaje(::mosquitto*, void* yo, const ::mosquitto_message* m) {
    // Refused before anything is copied.
    if (m->topic == nullptr || m->payloadlen < 0 || std::size_t(m->payloadlen) > TBuzon::kCargaMaxima ||
        std::strncmp(m->topic, "plcmon/", 7) != 0) {
        return;
    }
    static_cast<TSuscriptor*>(yo)->m_buzon.Poner(
        m->topic, std::string(static_cast<const char*>(m->payload), std::size_t(m->payloadlen)));
}

} // namespace plcmon::aula
