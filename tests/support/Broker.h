#pragma once
// A real mosquitto on a free local port with a generated configuration, a
// real subscriber, and the files a TLS test needs, made with openssl.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "support/Mosquitto.h"
#include "support/TempDir.h"

struct mosquitto;
struct mosquitto_message;

namespace plcmon::testsupport {

// Runs a shell command; fails the test when it does not exit 0.
void Ejecutar(const std::string& orden);
std::string LeerArchivo(const std::string& ruta);
void EscribirArchivo(const std::string& ruta, const std::string& texto);

// ca.crt / ca.key and server.crt / server.key for 127.0.0.1 and localhost,
// signed by that CA, in `dir`; the prefix names a second, unrelated CA.
void CrearCertificados(const std::string& dir, const std::string& prefijo = "");

class TBroker {
  public:
    struct Opciones {
        std::string usuario; // with a password: no anonymous clients
        std::string contrasena;
        std::string dirCertificados; // with certificates: a TLS listener too
    };
    TBroker(const TempDir& dir, Opciones opciones);
    TBroker(const TempDir& dir) : TBroker(dir, Opciones{}) {}
    ~TBroker();
    TBroker(const TBroker&) = delete;
    TBroker& operator=(const TBroker&) = delete;

    // Starts it and waits until it takes connections; the same ports each time.
    void Arrancar();
    void Parar();
    int Puerto() const { return m_puerto; }
    int PuertoTls() const { return m_puertoTls; }
    std::string Log() const;

  private:
    std::string m_dir;
    Opciones m_opciones;
    int m_puerto;
    int m_puertoTls = 0;
    pid_t m_pid = -1;
};

// A "broker" that takes TCP connections and never says a word: the kernel
// completes the handshakes, nobody reads.
class TBrokerMudo {
  public:
    TBrokerMudo();
    ~TBrokerMudo();
    TBrokerMudo(const TBrokerMudo&) = delete;
    TBrokerMudo& operator=(const TBrokerMudo&) = delete;
    int Puerto() const { return m_puerto; }

  private:
    int m_fd = -1;
    int m_puerto = 0;
};

// A "broker" that answers the CONNECT and then announces one PUBLISH of
// `anunciado` bytes and sends as many of them as the client takes, on its own
// thread, once for every connection.
class TBrokerHostil {
  public:
    explicit TBrokerHostil(std::size_t anunciado);
    ~TBrokerHostil();
    TBrokerHostil(const TBrokerHostil&) = delete;
    TBrokerHostil& operator=(const TBrokerHostil&) = delete;
    int Puerto() const { return m_puerto; }
    // Of the announced bytes, how many the clients took, all connections.
    std::size_t Enviados() const { return m_enviados.load(); }
    // Connections the client ended (its end of the socket closed).
    int Cortadas() const { return m_cortadas.load(); }

  private:
    void Bucle();
    void Atender(int fd);
    std::size_t m_anunciado;
    int m_fd = -1;
    int m_puerto = 0;
    std::atomic<bool> m_parar{false};
    std::atomic<std::size_t> m_enviados{0};
    std::atomic<int> m_cortadas{0};
    std::thread m_hilo;
};

// This process's resident set now and at its peak (VmRSS, VmHWM), in KiB.
long RssKb(const char* campo = "VmRSS:");

struct TMensaje {
    std::string tema;
    std::string carga;
    bool retenido = false;
};

// A subscriber on its own libmosquitto thread that keeps every message.
class TCliente {
  public:
    TCliente(int puerto, const std::string& filtro, const std::string& usuario = "",
             const std::string& contrasena = "");
    ~TCliente();
    TCliente(const TCliente&) = delete;
    TCliente& operator=(const TCliente&) = delete;

    // Waits until the subscription is acknowledged `veces` times in all, once
    // per connection (false after 10 s).
    bool Suscrito(int veces = 1);
    // Waits up to `plazo` for a message that `pred` accepts, looking from the
    // `desde`-th message on; its index, or -1.
    int Esperar(const std::function<bool(const TMensaje&)>& pred, std::chrono::milliseconds plazo,
                std::size_t desde = 0);
    // Waits up to `plazo` until `n` messages are accepted by `pred`.
    bool EsperarN(const std::function<bool(const TMensaje&)>& pred, std::size_t n,
                  std::chrono::milliseconds plazo);
    std::vector<TMensaje> Mensajes() const;
    void Publicar(const std::string& tema, const std::string& carga, bool retenido = false);

  private:
    static void AlMensaje(::mosquitto*, void*, const ::mosquitto_message*);
    static void AlSuscribir(::mosquitto*, void*, int, int, const int*);
    static void AlConectar(::mosquitto*, void*, int);
    ::mosquitto* m_mosq = nullptr;
    std::string m_filtro;
    mutable std::mutex m_mutex;
    std::condition_variable m_cambio;
    std::vector<TMensaje> m_mensajes;
    int m_suscripciones = 0;
};

} // namespace plcmon::testsupport
