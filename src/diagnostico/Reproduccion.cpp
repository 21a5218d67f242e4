#include "diagnostico/Reproduccion.h"

#include "platform/Exception.h"

#include <algorithm>
#include <optional>

namespace plcmon::diagnostico {

// The file as far as the replay has read it: the change in force and the next.
struct TFuenteReproduccion::TFlujo {
    std::unique_ptr<std::istream> entrada;
    std::optional<TLectorVcd> lector;
    std::optional<TCambio> actual;
    std::optional<TCambio> siguiente;
    bool roto = false; // the file no longer reads as it did when checked
};

TFuenteReproduccion::TFuenteReproduccion(std::string ruta, std::uint64_t duracion, bool tieneSondeo)
    : m_duracion(duracion), m_tieneSondeo(tieneSondeo), m_ruta(std::move(ruta)) {
    Abrir();
}

TFuenteReproduccion::TFuenteReproduccion(TFuenteReproduccion&&) noexcept = default;
TFuenteReproduccion& TFuenteReproduccion::operator=(TFuenteReproduccion&&) noexcept = default;
TFuenteReproduccion::~TFuenteReproduccion() = default;

TFuenteReproduccion TFuenteReproduccion::DeArchivo(const std::string& ruta) {
    std::uint64_t duracion = 0;
    bool tieneSondeo = false;
    {
        const auto entrada = AbrirVcd(ruta);
        TLectorVcd lector(*entrada, ruta);
        while (lector.Siguiente()) {
        }
        duracion = lector.Duracion();
        tieneSondeo = lector.TieneSondeo();
    }
    return TFuenteReproduccion(ruta, duracion, tieneSondeo);
}

void TFuenteReproduccion::Abrir() const {
    auto flujo = std::make_unique<TFlujo>();
    try {
        flujo->entrada = AbrirVcd(m_ruta);
        flujo->lector.emplace(*flujo->entrada, m_ruta);
        flujo->siguiente = flujo->lector->Siguiente();
    } catch (const Exception&) {
        flujo->roto = true;
        flujo->siguiente.reset();
    }
    m_flujo = std::move(flujo);
}

TEstadoGrabado TFuenteReproduccion::En(std::uint64_t ms) const {
    if (m_flujo->actual && ms < m_flujo->actual->ms && !m_flujo->roto) {
        Abrir(); // back in time: from the start
    }
    TFlujo& f = *m_flujo;
    while (f.siguiente && f.siguiente->ms <= ms) {
        f.actual = f.siguiente;
        try {
            f.siguiente = f.lector->Siguiente();
        } catch (const Exception&) {
            // Changed since it was checked: the replay ends at what still read.
            f.siguiente.reset();
            f.roto = true;
        }
    }
    if (!f.actual) {
        return {{}, !m_tieneSondeo};
    }
    return {f.actual->imagen, f.actual->correcto};
}

bool TFuenteReproduccion::Terminada(std::uint64_t ms) const {
    return ms >= m_duracion || (m_flujo && m_flujo->roto && !m_flujo->siguiente);
}

TReproductor::TReproductor(TFuenteReproduccion fuente, std::uint32_t inicio)
    : m_fuente(std::move(fuente)), m_ultimoTick(inicio) {}

TPaso TReproductor::Paso(std::uint32_t ahora) {
    // Ticks of a 32-bit count: the difference survives the wrap.
    m_transcurrido += std::uint32_t(ahora - m_ultimoTick);
    m_ultimoTick = ahora;
    TPaso paso;
    paso.ms = std::min(m_transcurrido, m_fuente.Duracion());
    paso.estado = m_fuente.En(paso.ms);
    paso.fin = m_fuente.Terminada(m_transcurrido);
    return paso;
}

} // namespace plcmon::diagnostico
