#pragma once
// The overview's broker client: subscribes to every station's topics on
// libmosquitto's own thread and leaves the messages in a bounded mailbox
// that the window empties on its timer. However fast the stations publish,
// the window does its work once a tick.
#include "publicacion/Configuracion.h"

#include <atomic>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace plcmon::aula {

struct TMensajeBroker {
    std::string tema;
    std::string carga;
};

// Per topic: the state and the summary keep only their newest message, the
// images their last kPorTema ones; at most kTemas topics.
class TBuzon {
  public:
    static constexpr std::size_t kPorTema = 256;
    static constexpr std::size_t kTemas = 1024;
    static constexpr std::size_t kCargaMaxima = 4096; // ours are a few hundred bytes

    void Poner(std::string tema, std::string carga);
    // Everything since the last call, each topic's messages in arrival order.
    std::vector<TMensajeBroker> Tomar();

  private:
    std::mutex m_mutex;
    std::map<std::string, std::deque<std::string>> m_temas;
};

class TSuscriptor {
  public:
    enum class Estado { Conectando, Conectado, Caido };

    // Connects in the background; throws publicacion::EConfigPublicacion for
    // a configuration that can never work.
    explicit TSuscriptor(const publicacion::TConfigPublicacion& config);
    ~TSuscriptor();
    TSuscriptor(const TSuscriptor&) = delete;
    TSuscriptor& operator=(const TSuscriptor&) = delete;

    TBuzon& Buzon() { return m_buzon; }
    Estado EstadoConexion() const { return m_estado.load(); }
    // Why the last attempt failed, for the status bar; never a password.
    std::string UltimoError() const;
    std::string Destino() const;

  private:
    static void AlConectar(::mosquitto*, void*, int);
    static void AlDesconectar(::mosquitto*, void*, int);
    static void AlMensaje(::mosquitto*, void*, const ::mosquitto_message*);
    static void AlRegistrar(::mosquitto*, void*, int, const char*);

    publicacion::TConfigPublicacion m_config;
    ::mosquitto* m_mosq = nullptr;
    TBuzon m_buzon;
    std::atomic<Estado> m_estado{Estado::Conectando};
    mutable std::mutex m_mutex;
    std::string m_error;
};

} // namespace plcmon::aula
