#include "support/Broker.h"

#include "publicacion/Biblioteca.h"
#include "support/Mosquitto.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <mosquitto.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace plcmon::testsupport {

void Ejecutar(const std::string& orden) {
    const int rc = std::system(orden.c_str());
    // A failed ASSERT leaves only this function: the test is marked failed, but the caller goes on
    // with its next step.
    ASSERT_EQ(rc, 0) << orden;
}

// A file that cannot be opened reads as "".
std::string LeerArchivo(const std::string& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void EscribirArchivo(const std::string& ruta, const std::string& texto) {
    std::ofstream f(ruta, std::ios::binary);
    f << texto;
}

// The order matters: the CA comes first, then the server's request, then the CA signs that
// request. The alternative names enter at the signing step through san.cnf. TBroker looks for the
// names without a prefix, so a prefixed set can share the directory without being served.
void CrearCertificados(const std::string& dir, const std::string& prefijo) {
    const std::string p = dir + "/" + prefijo;
    EscribirArchivo(p + "san.cnf", "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    Ejecutar("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=plcmon-test-ca" + prefijo +
             " -keyout " + p + "ca.key -out " + p + "ca.crt >/dev/null 2>&1");
    Ejecutar("openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout " + p + "server.key -out " + p +
             "server.csr >/dev/null 2>&1");
    Ejecutar("openssl x509 -req -days 2 -in " + p + "server.csr -CA " + p + "ca.crt -CAkey " + p +
             "ca.key -CAcreateserial -extfile " + p + "san.cnf -out " + p + "server.crt >/dev/null 2>&1");
}

TBroker::TBroker(const TempDir& dir, Opciones opciones)
    : m_dir(dir.Path()), m_opciones(std::move(opciones)), m_puerto(PuertoLibre()) {
    if (!m_opciones.dirCertificados.empty()) {
        m_puertoTls = PuertoLibre();
    }
    // With per_listener_settings off, the login rules below hold for the plain and the TLS
    // listener alike. With persistence off, retained messages do not survive Parar and Arrancar.
    std::string conf = "per_listener_settings false\npersistence false\n";
    conf += "log_dest file " + m_dir + "/mosquitto.log\nlog_type all\n";
    if (::geteuid() == 0) {
        conf += "user root\n"; // else it drops to a user that cannot read this directory
    }
    if (!m_opciones.usuario.empty()) {
        const std::string pw = m_dir + "/passwd";
        // mosquitto_passwd without -c updates an existing file, so an empty one is made first.
        EscribirArchivo(pw, "");
        Ejecutar("mosquitto_passwd -b " + pw + " " + m_opciones.usuario + " '" + m_opciones.contrasena + "'");
        conf += "allow_anonymous false\npassword_file " + pw + "\n";
    } else {
        conf += "allow_anonymous true\n";
    }
    conf += "listener " + std::to_string(m_puerto) + " 127.0.0.1\n";
    if (m_puertoTls != 0) {
        const std::string& c = m_opciones.dirCertificados;
        conf += "listener " + std::to_string(m_puertoTls) + " 127.0.0.1\n";
        // These options belong to the listener declared last, so they must follow the TLS one; the
        // plain listener stays without TLS.
        conf += "cafile " + c + "/ca.crt\ncertfile " + c + "/server.crt\nkeyfile " + c + "/server.key\n";
    }
    EscribirArchivo(m_dir + "/mosquitto.conf", conf);
    Arrancar();
}

TBroker::~TBroker() {
    Parar();
}

// The configuration file is kept on disk, so a restart after Parar uses the same ports and
// settings. It returns void because the ASSERT and FAIL macros need that, and the constructor
// cannot use them directly.
void TBroker::Arrancar() {
    ASSERT_LT(m_pid, 0) << "mosquitto runs already: a second one would be left behind";
    const TArranque a = ArrancarMosquitto(m_dir + "/mosquitto.conf", m_puerto, m_puertoTls);
    m_pid = a.pid;
    if (!a.fallo.empty()) {
        // After a failed start the process is stopped and the pid reset, so Arrancar can be called
        // again.
        PararProceso(m_pid);
        m_pid = -1;
        FAIL() << a.fallo << "; its log:\n" << Log();
    }
}

void TBroker::Parar() {
    PararProceso(m_pid);
    m_pid = -1;
}

std::string TBroker::Log() const {
    return LeerArchivo(m_dir + "/mosquitto.log");
}

namespace {

// A listening socket on a free loopback port, which goes to `puerto`.
int EscucharLocal(int& puerto) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_GE(fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd, 16), 0);
    // The port was left at 0 for bind, which lets the kernel choose one; getsockname tells which.
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    puerto = ntohs(a.sin_port);
    return fd;
}

} // namespace

TBrokerMudo::TBrokerMudo() {
    m_fd = EscucharLocal(m_puerto);
}

TBrokerMudo::~TBrokerMudo() {
    ::close(m_fd);
}

TBrokerHostil::TBrokerHostil(std::size_t anunciado) : m_anunciado(anunciado) {
    m_fd = EscucharLocal(m_puerto);
    // The thread starts last, since Bucle uses the socket opened just above.
    m_hilo = std::thread([this] { Bucle(); });
}

TBrokerHostil::~TBrokerHostil() {
    // Flag, join, then close: the loop must have ended before its descriptor goes. Its polls last
    // at most 50 ms each, so it notices the flag soon.
    m_parar = true;
    m_hilo.join();
    ::close(m_fd);
}

// Connections are served one at a time; another client waits in the listen queue until Atender
// returns.
void TBrokerHostil::Bucle() {
    while (!m_parar) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) {
                Atender(c);
                ::close(c);
            }
        }
    }
}

void TBrokerHostil::Atender(int fd) {
    // The CONNECT: its protocol level says which CONNACK the client reads.
    std::string connect;
    char buf[65536] = {};
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Reads until the protocol name and the one byte after it, the level, have arrived, however
    // TCP splits them. A client that does not send them within 5 seconds is dropped and not
    // counted in m_cortadas.
    while (connect.find("MQTT") == std::string::npos || connect.size() < connect.find("MQTT") + 5) {
        pollfd p{fd, POLLIN, 0};
        if (m_parar || std::chrono::steady_clock::now() > limite || ::poll(&p, 1, 50) < 0) {
            return;
        }
        if (p.revents != 0) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) {
                return;
            }
            connect.append(buf, std::size_t(n));
        }
    }
    const bool v5 = connect[connect.find("MQTT") + 4] == 5;
    // The lengths are given explicitly because these replies contain zero bytes, at which a plain
    // C string would end.
    std::string salida = v5 ? std::string("\x20\x03\x00\x00\x00", 5) : std::string("\x20\x02\x00\x00", 4);
    const std::string tema = "plcmon/hostil/estado";
    // Counts everything after the fixed header: the topic's two length bytes, the topic, the empty
    // property length in version 5, and the payload.
    std::size_t largo = 2 + tema.size() + (v5 ? 1 : 0) + m_anunciado;
    salida += '\x30';
    // Seven bits per byte, lowest first, with the top bit set while more follow. For 300 announced
    // bytes and an older protocol, largo is 2 + 20 + 300 = 322, sent as 194 (66 + 128) and then 2.
    do {
        unsigned char b = largo % 128;
        largo /= 128;
        if (largo > 0) {
            b |= 128;
        }
        salida += char(b);
    } while (largo > 0);
    salida += char(tema.size() >> 8);
    salida += char(tema.size() & 255);
    salida += tema;
    if (v5) {
        salida += '\0'; // no properties
    }
    ::send(fd, salida.data(), salida.size(), MSG_NOSIGNAL);
    std::memset(buf, 'x', sizeof buf);
    std::size_t enviados = 0;
    while (!m_parar && enviados < m_anunciado) {
        pollfd p{fd, POLLOUT, 0};
        // A client that stops reading leaves the socket full; the short poll lets the loop go on
        // checking m_parar instead of blocking in send.
        if (::poll(&p, 1, 50) <= 0) {
            continue;
        }
        if (p.revents & (POLLERR | POLLHUP)) {
            ++m_cortadas;
            return;
        }
        // The last piece is cut to what remains: 100000 bytes go as at most 65536 and then the
        // rest. MSG_NOSIGNAL turns a closed connection into an error instead of a SIGPIPE that
        // would end the test program.
        const ssize_t n =
            ::send(fd, buf, std::min(sizeof buf, m_anunciado - enviados), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN) {
            ++m_cortadas;
            return;
        }
        if (n > 0) {
            enviados += std::size_t(n);
            // Adds what the kernel accepted, which includes bytes still in socket buffers;
            // `enviados` is the same count for this connection alone.
            m_enviados += std::size_t(n);
        }
    }
    // Everything sent (or told to stop): wait for the client to go.
    while (!m_parar) {
        pollfd p{fd, POLLIN, 0};
        // Whatever the client still sends is read and thrown away; 0 or an error means it has
        // gone.
        if (::poll(&p, 1, 50) > 0 && ::recv(fd, buf, sizeof buf, MSG_DONTWAIT) <= 0) {
            ++m_cortadas;
            return;
        }
    }
}

long RssKb(const char* campo) {
    std::ifstream f("/proc/self/status");
    std::string linea;
    while (std::getline(f, linea)) {
        if (linea.starts_with(campo)) {
            // `campo` must include the colon, because atol skips blanks and stops at the unit:
            // "VmRSS:  1234 kB" gives 1234. A field not found gives -1.
            return std::atol(linea.c_str() + std::strlen(campo));
        }
    }
    return -1;
}

TCliente::TCliente(int puerto, const std::string& filtro, const std::string& usuario,
                   const std::string& contrasena)
    : m_filtro(filtro) {
    // The library is taken before any mosquitto call and released after the last one, in the
    // destructor. Callbacks are set before the loop thread starts, so no event is missed.
    publicacion::TomarBiblioteca();
    m_mosq = mosquitto_new(nullptr, true, this);
    mosquitto_message_callback_set(m_mosq, &TCliente::AlMensaje);
    mosquitto_subscribe_callback_set(m_mosq, &TCliente::AlSuscribir);
    mosquitto_connect_callback_set(m_mosq, &TCliente::AlConectar);
    if (!usuario.empty()) {
        mosquitto_username_pw_set(m_mosq, usuario.c_str(), contrasena.c_str());
    }
    mosquitto_connect(m_mosq, "127.0.0.1", puerto, 30);
    mosquitto_loop_start(m_mosq);
}

TCliente::~TCliente() {
    // The disconnect lets the loop thread finish, and loop_stop without force waits for that. Only
    // then can the handle be destroyed, with no callback still using this object.
    mosquitto_disconnect(m_mosq);
    mosquitto_loop_stop(m_mosq, false);
    mosquitto_destroy(m_mosq);
    publicacion::SoltarBiblioteca();
}

void TCliente::AlConectar(::mosquitto* m, void* yo, int rc) {
    if (rc == 0) {
        // Subscribing here rather than once in the constructor renews the subscription after a
        // reconnect, which a clean session needs. That is why Suscrito counts: after one broker
        // restart a test waits for 2.
        mosquitto_subscribe(m, nullptr, static_cast<TCliente*>(yo)->m_filtro.c_str(), 1);
    }
}

void TCliente::AlSuscribir(::mosquitto*, void* yo, int, int, const int*) {
    auto* c = static_cast<TCliente*>(yo);
    std::lock_guard lock(c->m_mutex);
    ++c->m_suscripciones;
    c->m_cambio.notify_all();
}

void TCliente::AlMensaje(::mosquitto*, void* yo, const mosquitto_message* m) {
    auto* c = static_cast<TCliente*>(yo);
    std::lock_guard lock(c->m_mutex);
    // Topic and payload are copied because libmosquitto frees the message after the callback. The
    // payload has no terminating zero, so its length is passed.
    c->m_mensajes.push_back(
        {m->topic, std::string(static_cast<const char*>(m->payload), std::size_t(m->payloadlen)), m->retain});
    c->m_cambio.notify_all();
}

bool TCliente::Suscrito(int veces) {
    std::unique_lock lock(m_mutex);
    return m_cambio.wait_for(lock, std::chrono::seconds(10), [&] { return m_suscripciones >= veces; });
}

int TCliente::Esperar(const std::function<bool(const TMensaje&)>& pred, std::chrono::milliseconds plazo,
                      std::size_t desde) {
    std::unique_lock lock(m_mutex);
    int hallado = -1;
    // `pred` runs with the mutex held, so it must not call methods of this client that lock it.
    // Messages are only ever appended, so the returned index stays valid, and index + 1 is the
    // `desde` for the next one.
    m_cambio.wait_for(lock, plazo, [&] {
        for (std::size_t i = desde; i < m_mensajes.size(); ++i) {
            if (pred(m_mensajes[i])) {
                hallado = int(i);
                return true;
            }
        }
        return false;
    });
    return hallado;
}

bool TCliente::EsperarN(const std::function<bool(const TMensaje&)>& pred, std::size_t n,
                        std::chrono::milliseconds plazo) {
    std::unique_lock lock(m_mutex);
    return m_cambio.wait_for(lock, plazo, [&] {
        // Recounts from the first message at each wake-up, so messages that arrived before the
        // call count too.
        std::size_t k = 0;
        for (const TMensaje& m : m_mensajes) {
            k += pred(m) ? 1 : 0;
        }
        return k >= n;
    });
}

std::vector<TMensaje> TCliente::Mensajes() const {
    std::lock_guard lock(m_mutex);
    return m_mensajes;
}

void TCliente::Publicar(const std::string& tema, const std::string& carga, bool retenido) {
    // This only hands the message to the library, with QoS 1; to know that it arrived, wait for it
    // with Esperar on a matching subscription.
    mosquitto_publish(m_mosq, nullptr, tema.c_str(), int(carga.size()), carga.data(), 1, retenido);
}

} // namespace plcmon::testsupport
