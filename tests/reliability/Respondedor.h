#pragma once
// A PLC played by a thread on the master of a pseudo-terminal whose slave is
// reached through a symlink, as the program reaches plcsim's. Each request
// (up to its carriage return) is handed to the current script, which says
// what goes back. Destroying the responder closes the master: the slave's
// path vanishes and the symlink dangles, as when a cable adapter is pulled.
#include "support/Pty.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace plcmon::reliability {

struct Accion {
    std::string enviar;                   // bytes written back, after `retraso`
    std::size_t inundar = 0;              // then this many bytes without a carriage return
    bool colgar = false;                  // then the master is closed (the far end goes away)
    std::chrono::milliseconds retraso{0}; // the PLC's reply time; requests meanwhile wait
};

using Guion = std::function<Accion(const std::string& peticion)>;

// The station's PLC answering the two polled words with the worked examples:
// input word 8025, output word 0030.
Accion RespuestaBuena(const std::string& peticion);

class Respondedor {
  public:
    // Makes `enlace` a symlink to a new slave (replacing what is there).
    explicit Respondedor(const std::string& enlace, Guion guion = RespuestaBuena);
    ~Respondedor();
    Respondedor(const Respondedor&) = delete;
    Respondedor& operator=(const Respondedor&) = delete;

    void SetGuion(Guion guion);
    const std::string& SlavePath() const { return m_pty.SlavePath(); }
    int Peticiones() const { return m_peticiones.load(); }
    bool Colgado() const { return m_colgado.load(); }
    bool Inundando() const { return m_inundando.load(); }
    // The helper's own slave descriptor (used for reading its settings).
    int SlaveFd() const { return m_pty.SlaveFd(); }

  private:
    void Bucle();
    void Inundar(std::size_t bytes);

    testsupport::Pty m_pty;
    std::mutex m_mutex;
    Guion m_guion;
    std::atomic<bool> m_parar{false};
    std::atomic<bool> m_colgado{false};
    std::atomic<bool> m_inundando{false};
    std::atomic<int> m_peticiones{0};
    std::thread m_hilo;
};

// Points `enlace` at `destino` in one step (rename over the old link), so a
// reader never finds the path missing between the two.
void Enlazar(const std::string& enlace, const std::string& destino);

} // namespace plcmon::reliability
