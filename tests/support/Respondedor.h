#pragma once
// A PLC played by a thread of the test on the master of a pseudo-terminal.
// Each request (up to its carriage return) is handed to the current script,
// which says what goes back: a reply, sent at once or one character at a
// time, after the PLC's reply time; then, maybe, a flood without carriage
// return, or a hang-up.
//
// It plays on a Pty of the test's, or on one of its own whose slave is
// reached through a symlink, as the program reaches plcsim's; destroying
// that one closes the master, so the slave's path vanishes and the symlink
// dangles, as when a cable adapter is pulled.
#include "support/Pty.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plcmon::testsupport {

struct Accion {
    std::string enviar;                   // bytes written back (none: silence), after `retraso`
    std::size_t inundar = 0;              // then this many bytes without a carriage return
    bool colgar = false;                  // then the master is closed (the far end goes away)
    std::chrono::milliseconds retraso{0}; // the PLC's reply time; requests meanwhile wait
    std::chrono::milliseconds goteo{0};   // when not 0, `enviar` goes a character at a time, this apart
};

using Guion = std::function<Accion(const std::string& peticion)>;

// The station's PLC answering the two polled words with the worked examples:
// input word 8025, output word 0030.
Accion RespuestaBuena(const std::string& peticion);

class Respondedor {
  public:
    // Plays on the test's `pty`, which stays the test's.
    explicit Respondedor(Pty& pty, Guion guion = RespuestaBuena);
    // Makes `enlace` a symlink to the slave of a pty of its own (replacing
    // what is there); only the program under test holds that slave.
    explicit Respondedor(const std::string& enlace, Guion guion = RespuestaBuena);
    ~Respondedor();
    Respondedor(const Respondedor&) = delete;
    Respondedor& operator=(const Respondedor&) = delete;

    void SetGuion(Guion guion);

    // The requests that came, in order.
    std::vector<std::string> Peticiones() const;
    bool EsperarPeticiones(std::size_t n, std::chrono::milliseconds limite = std::chrono::milliseconds(5000));
    bool Inundando() const { return m_inundando.load(); }

  private:
    void Bucle();
    void Responder(const Accion& accion);
    void Inundar(std::size_t bytes);
    void Dormir(std::chrono::milliseconds ms);

    std::unique_ptr<Pty> m_propio; // the pty of its own, or null
    Pty& m_pty;
    mutable std::mutex m_mutex;
    std::condition_variable m_cambio;
    Guion m_guion;
    std::vector<std::string> m_peticiones;
    std::atomic<bool> m_parar{false};
    std::atomic<bool> m_inundando{false};
    std::thread m_hilo;
};

// Points `enlace` at `destino` in one step (rename over the old link), so a
// reader never finds the path missing between the two.
void Enlazar(const std::string& enlace, const std::string& destino);

} // namespace plcmon::testsupport
