#include "diagnostico/Reproduccion.h"

#include <algorithm>

namespace plcmon::diagnostico {

TFuenteReproduccion::TFuenteReproduccion(TGrabacion grabacion) : m_grabacion(std::move(grabacion)) {}

TFuenteReproduccion TFuenteReproduccion::DeArchivo(const std::string& ruta) {
    return TFuenteReproduccion(LeerVcdArchivo(ruta));
}

TEstadoGrabado TFuenteReproduccion::En(std::uint64_t ms) const {
    const auto& c = m_grabacion.cambios;
    // The last change at or before `ms`.
    auto it =
        std::upper_bound(c.begin(), c.end(), ms, [](std::uint64_t t, const TCambio& x) { return t < x.ms; });
    if (it == c.begin()) {
        return {{}, !m_grabacion.tieneSondeo};
    }
    --it;
    return {it->imagen, it->correcto};
}

TReproductor::TReproductor(TFuenteReproduccion fuente, std::uint32_t inicio)
    : m_fuente(std::move(fuente)), m_ultimoTick(inicio) {}

TPaso TReproductor::Paso(std::uint32_t ahora) {
    // Ticks of a 32-bit count: the difference survives the wrap.
    m_transcurrido += std::uint32_t(ahora - m_ultimoTick);
    m_ultimoTick = ahora;
    TPaso paso;
    paso.fin = m_fuente.Terminada(m_transcurrido);
    paso.ms = std::min(m_transcurrido, m_fuente.Duracion());
    paso.estado = m_fuente.En(paso.ms);
    return paso;
}

} // namespace plcmon::diagnostico
