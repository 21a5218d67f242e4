/*
 * Turns the link's events into traffic rows, statistics and signal samples that a reader collects
 * later. Traces and failures become rows in Poner, which during an outage tries to fold a row into
 * an equal earlier one; poll results and a closed port become samples in Muestra. Fallo starts an
 * outage, and FinFallo ends it. m_mutex guards the outage state, the statistics and the samples,
 * while m_trafico has its own lock, taken inside m_mutex here.
 */
#include "diagnostico/ModeloDiagnostico.h"

#include "diagnostico/Detalle.h"
#include "diagnostico/Hora.h"
#include "platform/Clock.h"

namespace plcmon::diagnostico {

TModeloDiagnostico::TModeloDiagnostico(std::size_t lineas)
    : m_epoca([](std::uint32_t ms) { return EpocaDeTick(ms, platform::SystemClock().Now(), EpocaAhora()); }),
      m_trafico(lineas) {}

void TModeloDiagnostico::Poner(TFilaTrafico linea) {
    linea.epoca = m_epoca(linea.ms);
    if (m_enFallo) {
        // A match whose row has already left the log makes Plegar return false; the search goes on
        // and the line ends up added as a new row.
        for (const TFilaTrafico& vista : m_pliegue) {
            if (MismaFila(vista, linea) &&
                m_trafico.Plegar(vista.numero, linea.ms, linea.epoca, linea.vuelta)) {
                return;
            }
        }
    }
    const std::uint64_t numero = m_trafico.Anadir(linea);
    // Anadir numbered its own copy, so the number is set here for later Plegar calls. Once 16
    // lines are held, further distinct ones are logged but cannot be folded into.
    if (m_enFallo && m_pliegue.size() < kPliegue) {
        linea.numero = numero;
        linea.texto.shrink_to_fit();
        m_pliegue.push_back(std::move(linea));
    }
}

void TModeloDiagnostico::FinFallo() {
    m_enFallo = false;
    m_pliegue.clear();
}

void TModeloDiagnostico::Registrar(const link::RegistroTraza& registro) {
    TFilaTrafico linea = FilaDe(registro);
    std::lock_guard lock(m_mutex);
    m_estadisticas.Registrar(registro);
    Poner(std::move(linea));
}

void TModeloDiagnostico::Fallo(std::uint32_t ms, const std::string& mensaje, const std::string& detalle) {
    std::string dispositivo;
    {
        // The device is copied out so that the row's text is built without holding the lock.
        std::lock_guard lock(m_mutex);
        dispositivo = m_dispositivo;
    }
    // A person reads the row: in Spanish, as the error box says it.
    TFilaTrafico linea = FilaDeFallo(ms, mensaje, DetalleEnEspanol(detalle, dispositivo));
    std::lock_guard lock(m_mutex);
    m_estadisticas.Fallo(ms, mensaje);
    if (!m_enFallo) {
        // Set before Poner, so that the failure's own row is remembered and its repeats fold into
        // it.
        m_enFallo = true;
        m_pliegue.clear();
    }
    Poner(std::move(linea));
}

void TModeloDiagnostico::FinSondeo(std::uint32_t ms, const link::TResultado& resultado) {
    std::lock_guard lock(m_mutex);
    m_estadisticas.FinSondeo(ms, resultado);
    const bool correcto = resultado.Correcto();
    if (correcto) {
        FinFallo();
    }
    Muestra(ms, correcto, correcto ? &resultado.imagen : nullptr);
}

void TModeloDiagnostico::Conexion(std::uint32_t ms, bool abierto, const link::AjustesLinea& linea) {
    std::lock_guard lock(m_mutex);
    m_estadisticas.Conexion(ms, abierto, linea);
    if (abierto) {
        m_dispositivo = linea.dispositivo;
    }
    FinFallo();
    if (!abierto) {
        Muestra(ms, false, nullptr);
    }
}

void TModeloDiagnostico::Muestra(std::uint32_t ms, bool sondeando, const link::TImagenES* imagen) {
    // Without an image the last good one stays and goes into the new sample.
    if (imagen != nullptr) {
        m_ultima = *imagen;
    }
    m_sondeando = sondeando;
    // Dropping half at once spares shifting the vector on each new sample: at 65536 the oldest
    // 32768 go, and as many more fit before the next cut.
    if (m_muestras.size() >= kMuestrasPendientes) {
        // Nobody draws them: keep the newer half.
        const std::size_t mitad = m_muestras.size() / 2;
        m_muestras.erase(m_muestras.begin(), m_muestras.begin() + static_cast<std::ptrdiff_t>(mitad));
        m_perdidas += mitad;
    }
    m_muestras.push_back({ms, m_ultima, sondeando});
}

TResumen TModeloDiagnostico::Resumen(std::uint32_t ahora) const {
    std::lock_guard lock(m_mutex);
    return m_estadisticas.Resumen(ahora);
}

TTardias TModeloDiagnostico::Tardias() const {
    std::lock_guard lock(m_mutex);
    return m_estadisticas.Tardias();
}

std::string TModeloDiagnostico::Dispositivo() const {
    std::lock_guard lock(m_mutex);
    return m_estadisticas.Linea().dispositivo;
}

std::size_t TModeloDiagnostico::TomarMuestras(std::vector<TMuestra>& salida) {
    std::lock_guard lock(m_mutex);
    salida.insert(salida.end(), m_muestras.begin(), m_muestras.end());
    m_muestras.clear();
    const std::size_t perdidas = m_perdidas;
    m_perdidas = 0;
    return perdidas;
}

void TModeloDiagnostico::LimpiarTrafico() {
    std::lock_guard lock(m_mutex);
    m_trafico.Limpiar();
    m_pliegue.clear(); // those lines are gone: a repeat starts a new one
}

void TModeloDiagnostico::Limpiar() {
    std::lock_guard lock(m_mutex);
    m_trafico.Limpiar();
    m_pliegue.clear();
    m_estadisticas.Limpiar();
}

} // namespace plcmon::diagnostico
