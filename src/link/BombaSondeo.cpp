#include "link/BombaSondeo.h"

namespace plcmon::link {

void TBombaSondeo::SetAviso(Aviso aviso) {
    std::lock_guard lock(m_mutex);
    m_aviso = std::move(aviso);
}

void TBombaSondeo::FinSondeo(std::uint32_t, const TResultado& resultado) {
    TLlegado llegado;
    llegado.resultado = resultado;
    llegado.delEnlace = resultado.generacion != kSinGeneracion;
    // Told under the lock, so that an owner that stops listening (SetAviso)
    // is never told after it.
    std::lock_guard lock(m_mutex);
    const bool vacio = m_buzon.empty();
    m_buzon.push_back(std::move(llegado));
    if (vacio && m_aviso) {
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
    std::vector<TLlegado> llegados;
    {
        std::lock_guard lock(m_mutex);
        llegados.swap(m_buzon);
    }
    for (const TLlegado& l : llegados) {
        if (!l.delEnlace) {
            if (!l.resultado.fallo) {
                Poner(l.resultado.imagen);
            }
            continue;
        }
        if (Recibir(l.resultado) != Llegada::Sondeo) {
            continue;
        }
        if (m_informe) {
            m_informe(l.resultado);
        }
        Seguir(sondear);
    }
}

TBombaSondeo::Llegada TBombaSondeo::Recibir(const TResultado& r) {
    if (r.generacion != m_hilo.Generacion()) {
        return Llegada::Vieja; // asked before Desconectar: never folded
    }
    if (r.trabajo != Trabajo::Sondeo) {
        return Llegada::Orden;
    }
    m_enCurso = false;
    if (!r.fallo) {
        m_completos.push_back(r.imagen);
    }
    return Llegada::Sondeo;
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
    std::erase_if(m_buzon, [](const TLlegado& l) { return !l.delEnlace; });
}

} // namespace plcmon::link
