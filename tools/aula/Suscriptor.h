#pragma once
// The overview's broker client: subscribes to every station's topics on a
// thread of its own and leaves the messages in a bounded mailbox that the
// window empties on its timer. However fast the stations publish, the window
// does its work once a tick. What a broker can cost is bounded: MQTT 5 with
// a maximum packet size, so a broker that keeps the protocol drops larger
// messages for us, and a broker that does not is left before the library
// reads (and allocates) a larger packet, on a plain socket.
#include "publicacion/Configuracion.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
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
    static constexpr std::size_t kTemas = 8192;
    static constexpr std::size_t kCargaMaxima = 4096; // ours are a few hundred bytes

    void Poner(std::string tema, std::string carga);
    // Everything since the last call, each topic's messages in arrival order.
    std::vector<TMensajeBroker> Tomar();
    // Messages dropped for a full mailbox since the start.
    std::uint64_t Perdidos() const { return m_perdidos.load(); }

  private:
    std::mutex m_mutex;
    std::map<std::string, std::deque<std::string>> m_temas;
    std::atomic<std::uint64_t> m_perdidos{0};
};

// The whole QoS 0 PUBLISH packets (MQTT 5) at the start of `datos`, each
// handed to `publicacion`; it stops at the first packet that is anything
// else, is not whole, is larger than `limite` or is malformed, and returns
// the bytes taken. What it leaves is the library's to read and judge.
std::size_t
LeerPublicaciones(const unsigned char* datos, std::size_t n, std::size_t limite,
                  const std::function<void(std::string_view tema, std::string_view carga)>& publicacion);

class TSuscriptor {
  public:
    enum class Estado { Conectando, Conectado, Caido };
    // Ours are a few hundred bytes: the payload limit and the topic.
    static constexpr std::uint32_t kPaqueteMaximo = 64 * 1024;
    static constexpr int kPausaLectura = 3; // ms after a read, so that messages come in batches

    // Connects in the background; throws publicacion::EConfigPublicacion for
    // a configuration that can never work.
    explicit TSuscriptor(const publicacion::TConfigPublicacion& config,
                         std::chrono::milliseconds pausaInicial = std::chrono::milliseconds(1000));
    ~TSuscriptor();
    TSuscriptor(const TSuscriptor&) = delete;
    TSuscriptor& operator=(const TSuscriptor&) = delete;

    TBuzon& Buzon() { return m_buzon; }
    Estado EstadoConexion() const { return m_estado.load(); }
    // Why the last attempt failed, for the status bar; never a password.
    std::string UltimoError() const;
    std::string Destino() const;
    // Connections the broker accepted so far: the window sees a reconnect.
    int Conexiones() const { return m_conexiones.load(); }

  private:
    static void AlConectar(::mosquitto*, void*, int);
    static void AlMensaje(::mosquitto*, void*, const ::mosquitto_message*);
    static void AlRegistrar(::mosquitto*, void*, int, const char*);
    void Bucle();
    void TomarPublicaciones();
    void Intentar();
    void Perdida(const std::string& motivo);
    void Error(const std::string& texto);

    publicacion::TConfigPublicacion m_config;
    ::mosquitto* m_mosq = nullptr;
    TBuzon m_buzon;
    std::atomic<Estado> m_estado{Estado::Conectando};
    std::atomic<int> m_conexiones{0};
    mutable std::mutex m_mutex;
    std::string m_error;

    // The thread's own.
    const std::chrono::milliseconds m_pausaInicial;
    std::chrono::milliseconds m_pausa;
    std::chrono::steady_clock::time_point m_proximoIntento;
    std::chrono::steady_clock::time_point m_limiteConnack;
    bool m_enRed = false; // a connect was started and not yet lost
    std::atomic<bool> m_parar{false};
    int m_aviso = -1;                   // eventfd that wakes the thread to stop
    std::vector<unsigned char> m_vista; // what the socket holds, peeked
    std::thread m_hilo;
};

} // namespace plcmon::aula
