#include "link/BombaSondeo.h"

namespace plcmon::link {

void TBombaSondeo::SetAviso(Aviso aviso) {
    std::lock_guard lock(m_mutex);
    m_aviso = std::move(aviso);
}

void TBombaSondeo::FinSondeo(std::uint32_t, const TResultado& resultado) {
    // Told under the lock, so that an owner that stops listening (SetAviso)
    // is never told after it. A replay publishes from the tick, which
    // empties the inbox itself: no wake-up for it.
    std::lock_guard lock(m_mutex);
    const bool vacio = m_buzon.empty();
    m_buzon.push_back(resultado);
    if (vacio && m_aviso && resultado.generacion != kSinGeneracion) {
        m_aviso();
    }
}

void TBombaSondeo::Iniciar() {
    m_enCurso = true;
    m_esteTick = true;
    m_hilo.Pedir(Trabajo::Sondeo);
}

void TBombaSondeo::Tick(bool sondear) {
    m_esteTick = false;
    Vaciar(sondear);
    if (sondear && !m_enCurso) {
        Iniciar();
        Vaciar(sondear); // the in-line link has answered already
    }
}

void TBombaSondeo::Vaciar(bool sondear) {
    std::vector<TResultado> llegados;
    {
        std::lock_guard lock(m_mutex);
        llegados.swap(m_buzon);
    }
    for (const TResultado& r : llegados) {
        if (r.generacion == kSinGeneracion) { // a replay's values, taken as a good poll
            if (!r.fallo) {
                m_completos.push_back(r.imagen);
            }
            continue;
        }
        if (!Recibir(r)) {
            continue;
        }
        if (m_informe) {
            m_informe(r);
        }
        Seguir(sondear);
    }
}

bool TBombaSondeo::Recibir(const TResultado& r) {
    if (r.generacion != m_hilo.Generacion() || r.trabajo != Trabajo::Sondeo) {
        return false;
    }
    m_enCurso = false;
    if (!r.fallo) {
        m_completos.push_back(r.imagen);
    }
    return true;
}

void TBombaSondeo::Seguir(bool sondear) {
    if (sondear && !m_esteTick) {
        Iniciar();
    }
}

bool TBombaSondeo::Siguiente(TImagenES& imagen) {
    if (m_completos.empty()) {
        return false;
    }
    imagen = m_completos.front();
    m_completos.pop_front();
    return true;
}

void TBombaSondeo::Olvidar() {
    m_completos.clear();
    std::lock_guard lock(m_mutex);
    std::erase_if(m_buzon, [](const TResultado& r) { return r.generacion == kSinGeneracion; });
}

} // namespace plcmon::link
