#include "Suscriptor.h"

#include "publicacion/Biblioteca.h"

#include <mosquitto.h>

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
    std::vector<TMensajeBroker> out;
    for (auto& [tema, cola] : temas) {
        for (std::string& carga : cola) {
            out.push_back({tema, std::move(carga)});
        }
    }
    return out;
}

TSuscriptor::TSuscriptor(const publicacion::TConfigPublicacion& config) : m_config(config) {
    const std::string id = "plcmon-aula-" + std::to_string(::getpid());
    m_mosq = publicacion::CrearCliente(m_config, id, this);
    mosquitto_connect_callback_set(m_mosq, &TSuscriptor::AlConectar);
    mosquitto_disconnect_callback_set(m_mosq, &TSuscriptor::AlDesconectar);
    mosquitto_message_callback_set(m_mosq, &TSuscriptor::AlMensaje);
    mosquitto_log_callback_set(m_mosq, &TSuscriptor::AlRegistrar);
    mosquitto_reconnect_delay_set(m_mosq, 1, 30, true);
    const int rc = publicacion::EnExclusiva(
        [this] { return mosquitto_connect_async(m_mosq, m_config.host.c_str(), m_config.puerto, 30); });
    if (rc != MOSQ_ERR_SUCCESS) {
        // The library's loop retries from here on.
        std::lock_guard lock(m_mutex);
        m_error = publicacion::TextoErrorMqtt(rc);
        m_estado = Estado::Caido;
    }
    mosquitto_loop_start(m_mosq);
}

TSuscriptor::~TSuscriptor() {
    mosquitto_disconnect(m_mosq);
    // Forced: a reconnect to an unreachable host may be blocked in connect().
    mosquitto_loop_stop(m_mosq, true);
    mosquitto_destroy(m_mosq);
    publicacion::SoltarBiblioteca();
}

std::string TSuscriptor::UltimoError() const {
    std::lock_guard lock(m_mutex);
    return m_error;
}

std::string TSuscriptor::Destino() const {
    return publicacion::DestinoBroker(m_config);
}

void TSuscriptor::AlConectar(::mosquitto* m, void* yo, int rc) {
    auto* s = static_cast<TSuscriptor*>(yo);
    if (rc != 0) {
        std::lock_guard lock(s->m_mutex);
        s->m_error = publicacion::TextoRechazoMqtt(rc);
        return;
    }
    for (const char* filtro : {"plcmon/+/estado", "plcmon/+/es", "plcmon/+/linea"}) {
        mosquitto_subscribe(m, nullptr, filtro, 0);
    }
    {
        std::lock_guard lock(s->m_mutex);
        s->m_error.clear();
    }
    s->m_estado = Estado::Conectado;
}

void TSuscriptor::AlDesconectar(::mosquitto*, void* yo, int rc) {
    auto* s = static_cast<TSuscriptor*>(yo);
    s->m_estado = Estado::Caido;
    std::lock_guard lock(s->m_mutex);
    if (s->m_error.empty()) {
        s->m_error = publicacion::TextoErrorMqtt(rc);
    }
}

void TSuscriptor::AlRegistrar(::mosquitto*, void* yo, int nivel, const char* texto) {
    if (nivel == MOSQ_LOG_ERR && texto != nullptr) {
        auto* s = static_cast<TSuscriptor*>(yo);
        std::lock_guard lock(s->m_mutex);
        s->m_error = publicacion::TextoRegistroMqtt(texto);
    }
}

void TSuscriptor::AlMensaje(::mosquitto*, void* yo, const ::mosquitto_message* m) {
    if (m->topic == nullptr || m->payloadlen < 0) {
        return;
    }
    static_cast<TSuscriptor*>(yo)->m_buzon.Poner(
        m->topic, std::string(static_cast<const char*>(m->payload), std::size_t(m->payloadlen)));
}

} // namespace plcmon::aula
