#include "support/Respondedor.h"

#include "support/Casos.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include <unistd.h>

namespace plcmon::testsupport {

using namespace std::chrono_literals;

Accion RespuestaBuena(const std::string& peticion) {
    return {RespuestaEjemplo(peticion)};
}

void Enlazar(const std::string& enlace, const std::string& destino) {
    const std::string nuevo = enlace + ".new";
    ::unlink(nuevo.c_str());
    if (::symlink(destino.c_str(), nuevo.c_str()) != 0 || ::rename(nuevo.c_str(), enlace.c_str()) != 0) {
        throw std::runtime_error("cannot link " + enlace + ": " + std::strerror(errno));
    }
}

Respondedor::Respondedor(Pty& pty, Guion guion) : m_pty(pty), m_guion(std::move(guion)) {
    m_hilo = std::thread([this] { Bucle(); });
}

Respondedor::Respondedor(const std::string& enlace, Guion guion)
    : m_propio(std::make_unique<Pty>()), m_pty(*m_propio), m_guion(std::move(guion)) {
    // The helper's slave descriptor would keep the line up when the master
    // closes: only the program under test holds the slave.
    m_pty.CloseSlave();
    Enlazar(enlace, m_pty.SlavePath());
    m_hilo = std::thread([this] { Bucle(); });
}

Respondedor::~Respondedor() {
    m_parar = true;
    m_hilo.join();
    if (m_propio) {
        m_pty.CloseMaster();
    }
}

void Respondedor::SetGuion(Guion guion) {
    std::lock_guard lock(m_mutex);
    m_guion = std::move(guion);
}

std::vector<std::string> Respondedor::Peticiones() const {
    std::lock_guard lock(m_mutex);
    return m_peticiones;
}

bool Respondedor::EsperarPeticiones(std::size_t n, std::chrono::milliseconds limite) {
    std::unique_lock lock(m_mutex);
    return m_cambio.wait_for(lock, limite, [&] { return m_peticiones.size() >= n; });
}

void Respondedor::Dormir(std::chrono::milliseconds ms) {
    const auto fin = std::chrono::steady_clock::now() + ms;
    while (!m_parar && std::chrono::steady_clock::now() < fin) {
        std::this_thread::sleep_for(1ms);
    }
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

void Respondedor::Responder(const Accion& accion) {
    Dormir(accion.retraso);
    if (accion.goteo.count() == 0) {
        if (!accion.enviar.empty()) {
            m_pty.WriteMaster(accion.enviar);
        }
    } else {
        for (std::size_t i = 0; i < accion.enviar.size() && !m_parar; ++i) {
            m_pty.WriteMaster(accion.enviar.substr(i, 1));
            Dormir(accion.goteo);
        }
    }
    if (accion.inundar > 0) {
        m_inundando = true;
        Inundar(accion.inundar);
        m_inundando = false;
    }
}

void Respondedor::Bucle() {
    std::string peticion;
    while (!m_parar) {
        peticion += m_pty.ReadMasterUntil('\r', 10ms);
        if (peticion.empty() || peticion.back() != '\r') {
            continue;
        }
        Accion accion;
        {
            std::lock_guard lock(m_mutex);
            m_peticiones.push_back(peticion);
            accion = m_guion(peticion);
        }
        m_cambio.notify_all();
        peticion.clear();
        Responder(accion);
        if (accion.colgar) {
            // Let the bytes reach the slave first: a hang-up drops what the
            // slave has not read.
            std::this_thread::sleep_for(30ms);
            m_pty.CloseMaster();
            return;
        }
    }
}

} // namespace plcmon::testsupport
