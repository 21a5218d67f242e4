#include "link/HiloEnlace.h"

#include <vector>

namespace plcmon::link {

namespace {

// The menu entry that asked for a command, as the user knows it.
const char* NombreOrden(Trabajo trabajo) {
    switch (trabajo) {
    case Trabajo::Inicializa:
        return "Inicializa";
    case Trabajo::ModoProgram:
        return "Modo program";
    case Trabajo::ModoMonitor:
        return "Modo Monitor";
    case Trabajo::ModoRun:
        return "Modo Run";
    case Trabajo::Sondeo:
        break;
    }
    return "Sondeo";
}

} // namespace

THiloEnlace::THiloEnlace(TEnlace& enlace, Entrega entrega, Modo modo)
    : m_enlace(enlace), m_entrega(std::move(entrega)), m_modo(modo) {
    m_enlace.Com().SetCancelacion(&m_cancelacion);
    if (m_modo == Modo::Hilo) {
        m_hilo = std::thread([this] { Bucle(); });
    }
}

THiloEnlace::~THiloEnlace() {
    {
        std::lock_guard lock(m_mutex);
        m_fin = true;
        ++m_generacion;
        m_cola.clear();
        m_cancelacion.Cancelar();
    }
    m_hay.notify_all();
    if (m_hilo.joinable()) {
        m_hilo.join();
    }
    m_enlace.Com().SetCancelacion(nullptr);
}

std::uint64_t THiloEnlace::Generacion() const {
    std::lock_guard lock(m_mutex);
    return m_generacion;
}

void THiloEnlace::Abandonar() {
    std::vector<Trabajo> caidas;
    {
        std::lock_guard lock(m_mutex);
        ++m_generacion;
        for (const Tarea& t : m_cola) {
            if (!t.sincrona && t.trabajo != Trabajo::Sondeo) {
                caidas.push_back(t.trabajo);
            }
        }
        // Under the lock, so the thread either re-arms before this (and the job
        // it starts is cut short) or sees the new generation and skips the job.
        std::erase_if(m_cola, [](const Tarea& t) { return !t.sincrona; });
        if (m_modo == Modo::Hilo) {
            m_cancelacion.Cancelar();
        }
        // A command the user asked for never leaves without a word, told by
        // the link thread, which alone reads the port (its name, its clock).
        if (!caidas.empty()) {
            Tarea aviso;
            aviso.sincrona = [this, caidas] {
                for (Trabajo t : caidas) {
                    NoEnviada(t, "se desconectó antes de su turno");
                }
            };
            m_cola.push_back(std::move(aviso));
        }
    }
    m_hay.notify_one();
}

void THiloEnlace::NoEnviada(Trabajo trabajo, const std::string& porque) {
    if (IEventos* traza = m_enlace.Traza()) {
        traza->Fallo(m_enlace.Com().Driver().GetTickCount(),
                     std::string("Orden no enviada: ") + NombreOrden(trabajo),
                     m_enlace.Com().NombrePuerto() + ": " + porque);
    }
}

void THiloEnlace::Pedir(Trabajo trabajo) {
    Tarea tarea;
    tarea.trabajo = trabajo;
    {
        std::lock_guard lock(m_mutex);
        tarea.generacion = m_generacion;
        if (m_modo == Modo::Hilo) {
            m_cola.push_back(std::move(tarea));
        }
    }
    if (m_modo == Modo::EnLinea) {
        Ejecutar(tarea);
        return;
    }
    m_hay.notify_one();
}

void THiloEnlace::Sincrono(const std::function<void(serial::TSyncCom&)>& f) {
    if (m_modo == Modo::EnLinea) {
        f(m_enlace.Com());
        return;
    }
    // Waited for under the queue's own lock: the job's effects on the port
    // are this thread's to see once it returns.
    bool hecho = false;
    std::exception_ptr fallo;
    std::condition_variable listo;
    Tarea tarea;
    tarea.sincrona = [&] {
        try {
            f(m_enlace.Com());
        } catch (...) {
            fallo = std::current_exception();
        }
        {
            std::lock_guard lock(m_mutex);
            hecho = true;
        }
        listo.notify_all();
    };
    std::unique_lock lock(m_mutex);
    m_cola.push_back(std::move(tarea));
    m_hay.notify_one();
    listo.wait(lock, [&] { return hecho; });
    if (fallo) {
        std::rethrow_exception(fallo);
    }
}

void THiloEnlace::Abrir() {
    Sincrono([this](serial::TSyncCom& com) {
        com.Abrir();
        Conexion(true);
    });
}

void THiloEnlace::Cerrar() {
    Sincrono([this](serial::TSyncCom& com) {
        const bool estaba = com.Conectado();
        com.Cerrar();
        if (estaba) {
            Conexion(false);
        }
    });
}

void THiloEnlace::Conexion(bool abierto) {
    IEventos* traza = m_enlace.Traza();
    if (traza == nullptr) {
        return;
    }
    const serial::TSyncCom& com = m_enlace.Com();
    AjustesLinea linea;
    linea.puerto = com.NombrePuerto();
    linea.baudios = com.Baudios();
    linea.bitsDatos = com.BitsDatos();
    linea.bitsStop = com.BitsStop();
    linea.paridad = static_cast<AjustesLinea::Paridad>(com.Paridad()); // the same order
    if (abierto) {
        linea.dispositivo = com.Driver().DevicePath(com.IdCom());
    }
    traza->Conexion(com.Driver().GetTickCount(), abierto, linea);
}

void THiloEnlace::Bucle() {
    for (;;) {
        Tarea tarea;
        {
            std::unique_lock lock(m_mutex);
            m_hay.wait(lock, [this] { return m_fin || !m_cola.empty(); });
            if (m_fin) {
                return;
            }
            tarea = std::move(m_cola.front());
            m_cola.pop_front();
            if (!tarea.sincrona && tarea.generacion != m_generacion) {
                continue; // abandoned while queued
            }
            m_cancelacion.Rearmar();
        }
        Ejecutar(tarea);
    }
}

void THiloEnlace::Correr(TResultado& r, bool& enviada, bool& comprobacionFallida) {
    const std::uint64_t propias = m_enlace.TramasPropias();
    try {
        switch (r.trabajo) {
        case Trabajo::Sondeo:
            m_enlace.LeerEntradasSalidas(r.imagen);
            break;
        case Trabajo::Inicializa:
            m_enlace.Inicializa();
            break;
        case Trabajo::ModoProgram:
            m_enlace.ModoProgram();
            break;
        case Trabajo::ModoMonitor:
            m_enlace.ModoMonitor();
            break;
        case Trabajo::ModoRun:
            m_enlace.ModoRun();
            break;
        }
    } catch (const EComprobacion&) {
        comprobacionFallida = true; // the link says its check of the step failed
        r.fallo = std::current_exception();
    } catch (...) {
        r.fallo = std::current_exception();
    }
    enviada = m_enlace.TramasPropias() > propias;
}

void THiloEnlace::Ejecutar(const Tarea& tarea) {
    if (tarea.sincrona) {
        tarea.sincrona();
        return;
    }
    TResultado r;
    r.trabajo = tarea.trabajo;
    r.generacion = tarea.generacion;
    bool enviada = false;
    bool comprobacionFallida = false;
    Correr(r, enviada, comprobacionFallida);
    if (tarea.trabajo == Trabajo::Sondeo) {
        if (IEventos* traza = m_enlace.Traza()) {
            traza->FinSondeo(m_enlace.Com().Driver().GetTickCount(), r);
        }
        return; // its listeners have it
    }
    bool abandonada = false;
    {
        std::lock_guard lock(m_mutex);
        abandonada = r.generacion != m_generacion;
    }
    // A command cut short, or whose check of the step failed, before its
    // own frame went out was not sent: the failure alone would not say so.
    if (r.fallo && !enviada && (abandonada || comprobacionFallida)) {
        NoEnviada(tarea.trabajo, abandonada
                                     ? "se desconectó antes de enviarla"
                                     : "antes falló la sincronización de la línea: " + MensajeDe(r.fallo));
    }
    if (abandonada) {
        return; // abandoned while it ran: never delivered
    }
    m_entrega(r);
}

} // namespace plcmon::link
