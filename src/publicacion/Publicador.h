#pragma once
// A link sink that publishes the station on an MQTT broker: the retained
// state (with a last will), the I/O image on every change and a summary of
// the line every second. Everything that touches the network runs on the
// publisher's own thread; the link's calls only take a short lock, so a
// broker that is down, slow or silent never slows polling or the picture.
// Nothing is ever read from the broker.
#include "diagnostico/Estadisticas.h"
#include "link/Eventos.h"
#include "publicacion/Configuracion.h"
#include "publicacion/Mensajes.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct mosquitto;

namespace plcmon::publicacion {

struct TTiemposPublicador {
    std::chrono::milliseconds pausaInicial{1000};   // before the first retry
    std::chrono::milliseconds pausaMaxima{30000};   // the pause doubles up to this
    std::chrono::milliseconds esperaConnack{10000}; // a broker that accepts TCP and stays silent
    std::chrono::milliseconds periodoLinea{1000};
    std::chrono::milliseconds esperaCierre{2000}; // orderly stop: the broker's ack of "en_linea": false
    int keepalive = 30;                           // seconds
};

// Receives one line per connection event and failure, on the publisher's
// thread; never holds the password.
using FuncionTraza = std::function<void(const std::string& mensaje)>;

class TPublicador final : public link::IEventos {
  public:
    // Throws EConfigPublicacion for a configuration that can never connect
    // (no host, a bad station name, an unreadable CA file). Starts the thread;
    // the first attempt to connect is made at once.
    TPublicador(TConfigPublicacion config, std::string version, FuncionTraza traza,
                TTiemposPublicador tiempos = {});
    // Detener().
    ~TPublicador() override;
    TPublicador(const TPublicador&) = delete;
    TPublicador& operator=(const TPublicador&) = delete;

    // Orderly stop: publishes "en_linea": false (retained), waits at most
    // esperaCierre for the broker's ack, disconnects and joins the thread.
    // Idempotent.
    void Detener();

    // True while the broker has accepted the connection.
    bool Conectado() const { return m_conectado.load(); }

    void Registrar(const link::RegistroTraza& registro) override;
    void Fallo(std::uint32_t ms, const std::string& mensaje, const std::string& detalle) override;
    void FinSondeo(std::uint32_t ms, const link::TResultado& resultado) override;
    void Conexion(std::uint32_t ms, bool abierto, const link::AjustesLinea& linea) override;

    // How many I/O images wait at most while the socket is busy; older ones
    // are dropped first. While disconnected only the newest is kept.
    static constexpr std::size_t kColaES = 64;

  private:
    struct TMuestraES {
        link::TImagenES imagen;
        std::int64_t t = 0;
    };
    enum class EstadoRed { Desconectado, Conectando, Conectado };

    void Avisar(); // under m_mutex
    void Bucle();
    void Intentar(std::chrono::steady_clock::time_point ahora);
    void Perdida(const std::string& motivo, std::chrono::steady_clock::time_point ahora);
    void PublicarPendiente();
    // One wait on the socket (and the wake-up when `conAviso`) of at most
    // `esperaMs`, then the library's reads, writes and keep-alive.
    void Paso(int esperaMs, bool conAviso);
    void Cerrar();
    bool Publicar(const std::string& hoja, const std::string& carga, int qos, bool retenido, int* mid);
    void Trazar(const std::string& mensaje) const;
    void Visto(std::uint32_t ms); // under m_mutex: the link's tick, for reckoning "now"
    std::uint32_t TickAhora(std::chrono::steady_clock::time_point ahora) const; // under m_mutex
    std::string Destino() const;

    static void AlConectar(::mosquitto* m, void* yo, int rc);
    static void AlDesconectar(::mosquitto* m, void* yo, int rc);
    static void AlPublicar(::mosquitto* m, void* yo, int mid);
    static void AlRegistrar(::mosquitto* m, void* yo, int nivel, const char* texto);

    const TConfigPublicacion m_config;
    const std::string m_version;
    const FuncionTraza m_traza;
    const TTiemposPublicador m_tiempos;

    // Shared with the link's threads, under m_mutex.
    mutable std::mutex m_mutex;
    bool m_parar = false;
    bool m_avisado = false;
    TEstadoEstacion m_estado;
    bool m_estadoSucio = true;
    std::deque<TMuestraES> m_colaES;
    link::TImagenES m_ultimaImagen;
    // The same figures as the diagnostics window, from the same module.
    diagnostico::TEstadisticas m_estadisticas;
    std::uint64_t m_fallidosPublicados = 0; // failed polls counted at the last summary
    bool m_hayTick = false;
    std::uint32_t m_tick = 0; // the link's last tick, seen at m_visto
    std::chrono::steady_clock::time_point m_visto;
    std::chrono::steady_clock::time_point m_inicioVentana;

    // The publisher's thread only.
    ::mosquitto* m_mosq = nullptr;
    int m_aviso = -1; // eventfd that wakes the thread
    EstadoRed m_red = EstadoRed::Desconectado;
    std::chrono::steady_clock::time_point m_proximoIntento;
    std::chrono::steady_clock::time_point m_limiteConnack;
    std::chrono::milliseconds m_pausa;
    std::string m_motivoConnack;   // a refusal seen in the CONNACK, traced once
    std::string m_errorBiblioteca; // the library's own word on it (TLS: OpenSSL's reason)
    std::deque<TMuestraES> m_pendienteES;
    TEstadoEstacion m_estadoAPublicar;
    bool m_hayEstado = false;
    int m_midEstado = -1; // an estado not yet acknowledged
    int m_midCierre = -1;
    bool m_cierreConfirmado = false;
    std::chrono::steady_clock::time_point m_proximaLinea;
    bool m_lineaActiva = false;

    std::atomic<bool> m_conectado{false};
    std::once_flag m_detenido;
    std::thread m_hilo;
};

} // namespace plcmon::publicacion
