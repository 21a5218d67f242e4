/*
 * Passes each link event first to the recording, active or not, and then, while active, to the
 * traffic lines, the statistics and the samples. The statistics and the samples share m_mutex;
 * m_trafico and m_grabacion are used without it. The window collects the results through Resumen
 * and TomarMuestras.
 */
#include "diagnostico/Modelo.h"

namespace plcmon::diagnostico {

TModeloDiagnostico::TModeloDiagnostico(std::size_t lineas) : m_trafico(lineas) {}

void TModeloDiagnostico::SetActivo(bool activo) {
    // Relaxed is enough because the flag publishes no other data; a callback already past its
    // check still finishes.
    m_activo.store(activo, std::memory_order_relaxed);
}

void TModeloDiagnostico::SetGrabacion(link::ITraza* grabacion) {
    // m_grabador remembers the sink in place so that it can be taken out before the new one goes
    // in.
    m_grabacion.Quitar(m_grabador);
    m_grabador = grabacion;
    m_grabacion.Anadir(grabacion);
}

void TModeloDiagnostico::Registrar(const link::RegistroTraza& registro) {
    m_grabacion.Registrar(registro);
    if (!Activo()) {
        return;
    }
    m_trafico.Anadir(LineaDe(registro));
    std::lock_guard lock(m_mutex);
    m_estadisticas.Registrar(registro);
}

void TModeloDiagnostico::Fallo(std::uint32_t ms, const std::string& mensaje, const std::string& detalle) {
    m_grabacion.Fallo(ms, mensaje, detalle);
    if (!Activo()) {
        return;
    }
    m_trafico.Anadir(LineaDeFallo(ms, mensaje, detalle));
    std::lock_guard lock(m_mutex);
    m_estadisticas.Fallo(ms, mensaje);
}

void TModeloDiagnostico::FinSondeo(std::uint32_t ms, bool correcto, const link::TImagenES& imagen,
                                   const std::string& mensaje) {
    m_grabacion.FinSondeo(ms, correcto, imagen, mensaje);
    if (!Activo()) {
        return;
    }
    std::lock_guard lock(m_mutex);
    m_estadisticas.FinSondeo(ms, correcto);
    // A failed poll passes no image, so the sample repeats the last good signals.
    Muestra(ms, correcto, correcto ? &imagen : nullptr);
}

void TModeloDiagnostico::Conexion(std::uint32_t ms, bool abierto, const link::AjustesLinea& linea) {
    m_grabacion.Conexion(ms, abierto, linea);
    // The line settings matter even to a window that opens later.
    std::lock_guard lock(m_mutex);
    m_estadisticas.Conexion(ms, abierto, linea);
    // Closing ends the polling, so it adds a sample; opening proves no poll yet and adds none.
    if (!abierto && Activo()) {
        Muestra(ms, false, nullptr);
    }
}

// The caller must hold m_mutex.
void TModeloDiagnostico::Muestra(std::uint32_t ms, bool sondeando, const link::TImagenES* imagen) {
    if (imagen != nullptr) {
        m_ultima = *imagen;
    }
    m_sondeando = sondeando;
    if (m_muestras.size() >= kMuestrasPendientes) {
        // Nobody draws them: keep the newer half.
        const std::size_t mitad = m_muestras.size() / 2;
        // At 65536 samples the oldest 32768 go at once, so the cost of moving the rest recurs only
        // after as many new ones.
        m_muestras.erase(m_muestras.begin(), m_muestras.begin() + static_cast<std::ptrdiff_t>(mitad));
        m_perdidas += mitad;
    }
    m_muestras.push_back({ms, m_ultima, sondeando});
}

TResumen TModeloDiagnostico::Resumen(std::uint32_t ahora) const {
    std::lock_guard lock(m_mutex);
    return m_estadisticas.Resumen(ahora);
}

std::size_t TModeloDiagnostico::TomarMuestras(std::vector<TMuestra>& salida) {
    std::lock_guard lock(m_mutex);
    // Appended, so samples the caller has not drawn yet stay in front.
    salida.insert(salida.end(), m_muestras.begin(), m_muestras.end());
    m_muestras.clear();
    const std::size_t perdidas = m_perdidas;
    m_perdidas = 0;
    return perdidas;
}

// The samples still to be drawn are kept.
void TModeloDiagnostico::Limpiar() {
    m_trafico.Limpiar();
    std::lock_guard lock(m_mutex);
    m_estadisticas.Limpiar();
}

} // namespace plcmon::diagnostico
