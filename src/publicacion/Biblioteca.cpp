#include "publicacion/Biblioteca.h"

#include "publicacion/Configuracion.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <poll.h>
#include <sys/socket.h>

namespace plcmon::publicacion {

namespace {
// The library counts its own calls, but without a lock.
std::mutex g_mutex;
} // namespace

detalle::TExclusiva::TExclusiva() {
    g_mutex.lock();
}
detalle::TExclusiva::~TExclusiva() {
    g_mutex.unlock();
}

void TomarBiblioteca() {
    std::lock_guard lock(g_mutex);
    mosquitto_lib_init();
}

void SoltarBiblioteca() {
    std::lock_guard lock(g_mutex);
    mosquitto_lib_cleanup();
}

TAlmacenCA AlmacenCASistema() {
    auto valor = [](const char* variable, const char* defecto) {
        const char* v = std::getenv(variable);
        return std::string(v != nullptr && *v != '\0' ? v : defecto);
    };
    TAlmacenCA a;
    a.archivo = valor(X509_get_default_cert_file_env(), X509_get_default_cert_file());
    a.directorio = valor(X509_get_default_cert_dir_env(), X509_get_default_cert_dir());
    std::error_code ec;
    if (!std::ifstream(a.archivo)) {
        a.archivo.clear();
    }
    // OpenSSL takes a list of directories; one that is there is enough.
    bool hay = false;
    for (std::size_t inicio = 0; inicio <= a.directorio.size();) {
        const std::size_t fin = std::min(a.directorio.find(':', inicio), a.directorio.size());
        hay = hay || std::filesystem::is_directory(a.directorio.substr(inicio, fin - inicio), ec);
        inicio = fin + 1;
    }
    if (!hay) {
        a.directorio.clear();
    }
    return a;
}

::mosquitto* CrearCliente(const TConfigPublicacion& config, const std::string& id, void* dueno,
                          std::uint32_t paqueteMaximo) {
    if (config.host.empty()) {
        throw EConfigPublicacion("no broker host");
    }
    if (!config.archivoCA.empty() && !std::ifstream(config.archivoCA)) {
        throw EConfigPublicacion("cannot read the CA file " + config.archivoCA);
    }
    TomarBiblioteca();
    ::mosquitto* m = mosquitto_new(id.c_str(), true, dueno);
    if (m == nullptr) {
        SoltarBiblioteca();
        throw EConfigPublicacion("cannot create the MQTT client");
    }
    auto fallar = [m](const std::string& que) {
        mosquitto_destroy(m);
        SoltarBiblioteca();
        throw EConfigPublicacion(que);
    };
    if (paqueteMaximo == 0) {
        mosquitto_int_option(m, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    } else {
        mosquitto_int_option(m, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
        // The library keeps the CONNECT properties of its last v5 connect for
        // every later connect, the asynchronous ones included; the only call
        // that takes them connects at once and blocks, so it is given a
        // keep-alive it refuses after it has stored them.
        mosquitto_property* propiedades = nullptr;
        mosquitto_property_add_int32(&propiedades, MQTT_PROP_MAXIMUM_PACKET_SIZE, paqueteMaximo);
        const int rc =
            mosquitto_connect_bind_v5(m, config.host.c_str(), config.puerto, 1, nullptr, propiedades);
        mosquitto_property_free_all(&propiedades);
        if (rc != MOSQ_ERR_INVAL) {
            fallar("cannot set the MQTT maximum packet size");
        }
    }
    if (!config.usuario.empty()) {
        const char* pw = config.contrasena.empty() ? nullptr : config.contrasena.c_str();
        if (mosquitto_username_pw_set(m, config.usuario.c_str(), pw) != MOSQ_ERR_SUCCESS) {
            fallar("the MQTT user name is not accepted");
        }
    }
    if (config.tls) {
        int rc = MOSQ_ERR_SUCCESS;
        if (config.archivoCA.empty()) {
            const TAlmacenCA almacen = AlmacenCASistema();
            if (almacen.archivo.empty() && almacen.directorio.empty()) {
                fallar("the system's CA store is missing (install ca-certificates, set SSL_CERT_FILE, or "
                       "give the broker's CA with --mqtt-ca)");
            }
            rc = mosquitto_tls_set(m, almacen.archivo.empty() ? nullptr : almacen.archivo.c_str(),
                                   almacen.directorio.empty() ? nullptr : almacen.directorio.c_str(), nullptr,
                                   nullptr, nullptr);
        } else {
            rc = mosquitto_tls_set(m, config.archivoCA.c_str(), nullptr, nullptr, nullptr, nullptr);
        }
        if (rc == MOSQ_ERR_SUCCESS) {
            rc = mosquitto_tls_opts_set(m, 1, nullptr, nullptr); // verify the broker's certificate
        }
        if (rc != MOSQ_ERR_SUCCESS) {
            fallar(std::string("cannot set up TLS: ") + mosquitto_strerror(rc));
        }
    }
    return m;
}

TLectura LeerAcotado(::mosquitto* m, std::size_t limite, short revents) {
    // The socket whose wake-up mark this thread raised while a packet was
    // still coming (one client a thread).
    thread_local int marcado = -1;
    const int fd = mosquitto_socket(m);
    TLectura r;
    auto marcar = [fd](int bytes) {
        ::setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &bytes, sizeof bytes);
        marcado = bytes > 1 ? fd : -1;
    };
    if (fd < 0 || mosquitto_ssl_get(m) != nullptr || (revents & (POLLHUP | POLLERR | POLLRDHUP)) != 0) {
        r.rc = mosquitto_loop_read(m, 1);
        return r;
    }
    constexpr std::size_t kVista = 64 * 1024 + 16;
    static thread_local unsigned char vista[kVista];
    limite = std::min(limite, kVista);
    const ssize_t n = ::recv(fd, vista, kVista, MSG_PEEK | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        if (marcado == fd && errno != EINTR) {
            marcar(1); // what it waited for was taken by another reader: the mark is stale
        }
        return r;
    }
    if (n <= 0) { // the end or an error: the library reads and reports it
        r.rc = mosquitto_loop_read(m, 1);
        return r;
    }
    const auto hay = std::size_t(n);
    std::size_t pos = 0;
    int enteros = 0;
    std::size_t falta = 0; // bytes the first unfinished packet needs from `pos` on
    while (pos < hay) {
        // A fixed header: the type byte and a remaining length of 1 to 4 bytes.
        std::size_t largo = 0;
        std::size_t multiplicador = 1;
        std::size_t k = 1;
        bool completo = false;
        for (; k <= 4 && pos + k < hay; ++k) {
            const unsigned char b = vista[pos + k];
            largo += (b & 127u) * multiplicador;
            multiplicador *= 128;
            if ((b & 128u) == 0) {
                completo = true;
                break;
            }
        }
        if (!completo) {
            if (k > 4) { // malformed: the library says so
                r.rc = mosquitto_loop_read(m, 1);
                return r;
            }
            falta = k + 1;
            break;
        }
        const std::size_t total = 1 + k + largo;
        if (total > limite) {
            // Left at once, the whole ones before it unread: the library may
            // read more packets in one call than it is asked for.
            r.demasiado = total;
            return r;
        }
        if (pos + total > hay) {
            falta = total;
            break;
        }
        pos += total;
        ++enteros;
    }
    if (enteros > 0) {
        if (marcado == fd) {
            marcar(1);
        }
        // One packet a call (its count argument is not used: it reads as
        // many as it has messages of QoS 1 or 2 in flight, at least one).
        for (int k = 0; k < enteros && r.rc == MOSQ_ERR_SUCCESS && mosquitto_socket(m) >= 0; ++k) {
            r.rc = mosquitto_loop_read(m, 1);
        }
        return r;
    }
    // Only the start of a packet: poll wakes again once all of it is there.
    marcar(int(std::max<std::size_t>(falta, 2)));
    return r;
}

} // namespace plcmon::publicacion

namespace plcmon::publicacion {

std::string TextoErrorMqtt(int rc) {
    switch (rc) {
    case MOSQ_ERR_SUCCESS:
        return "Sin error.";
    case MOSQ_ERR_NOMEM:
        return "Sin memoria.";
    case MOSQ_ERR_PROTOCOL:
        return "Error de protocolo con el broker.";
    case MOSQ_ERR_INVAL:
        return "Argumentos no válidos.";
    case MOSQ_ERR_NO_CONN:
        return "Sin conexión con el broker.";
    case MOSQ_ERR_CONN_REFUSED:
        return "El broker rechazó la conexión.";
    case MOSQ_ERR_NOT_FOUND:
        return "No encontrado.";
    case MOSQ_ERR_CONN_LOST:
        return "Se perdió la conexión.";
    case MOSQ_ERR_TLS:
        return "Error de TLS.";
    case MOSQ_ERR_PAYLOAD_SIZE:
        return "Mensaje demasiado grande.";
    case MOSQ_ERR_NOT_SUPPORTED:
        return "No admitido.";
    case MOSQ_ERR_AUTH:
        return "Autenticación fallida.";
    case MOSQ_ERR_ACL_DENIED:
        return "Acceso denegado.";
    case MOSQ_ERR_ERRNO: {
        const int e = errno;
        return e != 0 ? std::string(std::strerror(e)) + "." : "Error del sistema.";
    }
    case MOSQ_ERR_EAI:
        return "No se encontró el nombre del broker.";
    case MOSQ_ERR_PROXY:
        return "Error del proxy.";
    case MOSQ_ERR_KEEPALIVE:
        return "El broker dejó de responder.";
    default:
        break;
    }
    return "Error desconocido (" + std::to_string(rc) + ").";
}

std::string TextoRechazoMqtt(int rc) {
    switch (rc) {
    case 1:
        return "El broker rechazó la conexión: versión de protocolo no admitida.";
    case 2:
        return "El broker rechazó la conexión: identificador no válido.";
    case 3:
        return "El broker rechazó la conexión: servicio no disponible.";
    case 4:
        return "El broker rechazó la conexión: usuario o contraseña incorrectos.";
    case 5:
        return "El broker rechazó la conexión: no autorizado.";
    default:
        break;
    }
    return "El broker rechazó la conexión (código " + std::to_string(rc) + ").";
}

std::string TextoRegistroMqtt(const std::string& texto) {
    static const std::string kPrefijo = "Error: ";
    return texto.compare(0, kPrefijo.size(), kPrefijo) == 0 ? texto.substr(kPrefijo.size()) : texto;
}

} // namespace plcmon::publicacion
