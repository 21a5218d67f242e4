#include "publicacion/Biblioteca.h"

#include "publicacion/Configuracion.h"

#include <mosquitto.h>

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
