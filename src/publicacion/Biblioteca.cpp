#include "publicacion/Biblioteca.h"

#include "publicacion/Configuracion.h"

#include <mosquitto.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>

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

::mosquitto* CrearCliente(const TConfigPublicacion& config, const std::string& id, void* dueno) {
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
    mosquitto_int_option(m, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    if (!config.usuario.empty()) {
        const char* pw = config.contrasena.empty() ? nullptr : config.contrasena.c_str();
        if (mosquitto_username_pw_set(m, config.usuario.c_str(), pw) != MOSQ_ERR_SUCCESS) {
            fallar("the MQTT user name is not accepted");
        }
    }
    if (config.tls) {
        int rc = config.archivoCA.empty()
                     ? mosquitto_int_option(m, MOSQ_OPT_TLS_USE_OS_CERTS, 1)
                     : mosquitto_tls_set(m, config.archivoCA.c_str(), nullptr, nullptr, nullptr, nullptr);
        if (rc == MOSQ_ERR_SUCCESS) {
            rc = mosquitto_tls_opts_set(m, 1, nullptr, nullptr); // verify the broker's certificate
        }
        if (rc != MOSQ_ERR_SUCCESS) {
            fallar(std::string("cannot set up TLS: ") + mosquitto_strerror(rc));
        }
    }
    return m;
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
