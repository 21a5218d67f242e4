#include "link/BombaSondeo.h"

namespace plcmon::link {

void TBombaSondeo::Iniciar() {
    m_enCurso = true;
    m_esteTick = true;
    m_hilo.Pedir(Trabajo::Sondeo);
}

void TBombaSondeo::Tick(bool comunicando) {
    m_esteTick = false;
    if (comunicando && !m_enCurso) {
        Iniciar();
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

void TBombaSondeo::Seguir(bool comunicando) {
    if (comunicando && !m_esteTick) {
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

} // namespace plcmon::link
