#include "reliability/Respondedor.h"

#include "support/Casos.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include <unistd.h>

namespace plcmon::reliability {

using namespace std::chrono_literals;

Accion RespuestaBuena(const std::string& peticion) {
    return {testsupport::RespuestaEjemplo(peticion)};
}

void Enlazar(const std::string& enlace, const std::string& destino) {
    const std::string nuevo = enlace + ".new";
    ::unlink(nuevo.c_str());
    if (::symlink(destino.c_str(), nuevo.c_str()) != 0 || ::rename(nuevo.c_str(), enlace.c_str()) != 0) {
        throw std::runtime_error("cannot link " + enlace + ": " + std::strerror(errno));
    }
}

Respondedor::Respondedor(const std::string& enlace, Guion guion) : m_guion(std::move(guion)) {
    // The helper's slave descriptor would keep the line up when the master
    // closes: only the program under test holds the slave.
    m_pty.CloseSlave();
    Enlazar(enlace, m_pty.SlavePath());
    m_hilo = std::thread([this] { Bucle(); });
}

Respondedor::~Respondedor() {
    m_parar = true;
    m_hilo.join();
    m_pty.CloseMaster();
}

void Respondedor::SetGuion(Guion guion) {
    std::lock_guard lock(m_mutex);
    m_guion = std::move(guion);
}

void Respondedor::Inundar(std::size_t bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string trozo(4096, '0');
    for (std::size_t i = 0; i < trozo.size(); ++i) {
        trozo[i] = kHex[i % 16];
    }
    while (bytes > 0 && !m_parar) {
        const std::size_t n = std::min(bytes, trozo.size());
        // The slave takes more only as the reader flushes: short deadlines,
        // so a stop request is seen.
        if (m_pty.WriteMaster(std::string_view(trozo).substr(0, n), 50ms)) {
            bytes -= n;
        }
    }
    // Requests that came in meanwhile are stale: their answers would be
    // taken for the replies of later requests.
    m_pty.DrainMaster();
}

void Respondedor::Bucle() {
    std::string peticion;
    while (!m_parar) {
        peticion += m_pty.ReadMasterUntil('\r', 20ms);
        if (peticion.empty() || peticion.back() != '\r') {
            continue;
        }
        ++m_peticiones;
        Accion accion;
        {
            std::lock_guard lock(m_mutex);
            accion = m_guion(peticion);
        }
        peticion.clear();
        if (accion.retraso.count() > 0) {
            std::this_thread::sleep_for(accion.retraso);
        }
        if (!accion.enviar.empty()) {
            m_pty.WriteMaster(accion.enviar);
        }
        if (accion.inundar > 0) {
            m_inundando = true;
            Inundar(accion.inundar);
            m_inundando = false;
        }
        if (accion.colgar) {
            // Let the bytes reach the slave first: a hang-up drops what the
            // slave has not read.
            std::this_thread::sleep_for(30ms);
            m_pty.CloseMaster();
            m_colgado = true;
            return;
        }
    }
}

} // namespace plcmon::reliability
