#pragma once
// The link thread: it owns the port and runs the synchronous exchanges of
// TEnlace one job at a time, in the order asked, so that a slow or silent
// PLC never holds up the window. A poll's end goes out on the link's event
// stream (FinSondeo) like every other event, as its whole result (its
// generation, the failure itself). A menu command's result goes back through
// a callback that the caller turns into a call on its own thread.
//
// Every job carries the generation it was asked in. Abandonar() starts a new
// generation: queued jobs of the old one are dropped, the one in flight has
// its wait cut short (the component's cancel request) and its result is not
// delivered. A menu command dropped so, or that failed before its frame went
// out, is reported on the link's event stream as a failure "Orden no
// enviada: <entry>", from the link thread. The caller checks the generation
// again on receipt, since a result may already be on its way.
//
// EnLinea runs each job on the caller's thread at once, for tests over the
// in-memory driver, which is not meant to be shared between threads.
#include "link/Enlace.h"
#include "link/ImagenES.h"
#include "link/Resultado.h"
#include "platform/Cancelacion.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace plcmon::link {

class THiloEnlace {
  public:
    enum class Modo { Hilo, EnLinea };
    using Entrega = std::function<void(const TResultado&)>;

    // `entrega` is called on the link thread (EnLinea: the caller's) with
    // each menu command's result of the current generation. A poll's end
    // goes only to the link's event stream (TEnlace::Traza): a link without
    // one keeps its polls to itself.
    THiloEnlace(TEnlace& enlace, Entrega entrega, Modo modo = Modo::Hilo);
    ~THiloEnlace(); // abandons what is queued and in flight, then joins
    THiloEnlace(const THiloEnlace&) = delete;
    THiloEnlace& operator=(const THiloEnlace&) = delete;

    // Queues a job of the current generation.
    void Pedir(Trabajo trabajo);

    // Open and close the port on the link thread, waiting for it; a failure
    // is raised here. Both report the connection on the link's event stream.
    void Abrir();
    void Cerrar();
    // Runs `f` on the link thread after what is queued, waits, re-raises.
    void Sincrono(const std::function<void(serial::TSyncCom&)>& f);

    // A new generation: nothing asked before it is run or delivered any more.
    void Abandonar();
    std::uint64_t Generacion() const;

  private:
    struct Tarea {
        Trabajo trabajo = Trabajo::Sondeo;
        std::uint64_t generacion = 0;
        std::function<void()> sincrona; // set: a job someone waits for
    };
    void Bucle();
    void Ejecutar(const Tarea& tarea);
    void Conexion(bool abierto);
    void NoEnviada(Trabajo trabajo, const std::string& porque);
    // Runs the job's exchanges; says whether its own frame went out and
    // whether a check of the line before it failed.
    void Correr(TResultado& r, bool& enviada, bool& comprobacionFallida);

    TEnlace& m_enlace;
    Entrega m_entrega;
    Modo m_modo;
    platform::Cancelacion m_cancelacion;

    mutable std::mutex m_mutex;
    std::condition_variable m_hay;
    std::deque<Tarea> m_cola;
    std::uint64_t m_generacion = 1;
    bool m_fin = false;
    std::thread m_hilo;
};

} // namespace plcmon::link
