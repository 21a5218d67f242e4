#include "diagnostico/Registro.h"

#include <algorithm>

namespace plcmon::diagnostico {

TRegistroTrafico::TRegistroTrafico(std::size_t capacidad)
    : m_capacidad(std::max<std::size_t>(capacidad, 1)) {}

void TRegistroTrafico::Anadir(TLinea linea) {
    std::lock_guard lock(m_mutex);
    if (m_lineas.size() == m_capacidad) {
        m_lineas.pop_front();
    }
    m_lineas.push_back(std::move(linea));
    ++m_siguiente;
}

void TRegistroTrafico::Limpiar() {
    std::lock_guard lock(m_mutex);
    m_lineas.clear();
}

std::uint64_t TRegistroTrafico::Desde(std::uint64_t desde, std::vector<TLinea>& salida) const {
    std::lock_guard lock(m_mutex);
    const std::uint64_t primera = m_siguiente - m_lineas.size();
    const std::uint64_t inicio = std::max(desde, primera);
    for (std::uint64_t n = inicio; n < m_siguiente; ++n) {
        salida.push_back(m_lineas[static_cast<std::size_t>(n - primera)]);
    }
    return m_siguiente;
}

std::size_t TRegistroTrafico::Tamano() const {
    std::lock_guard lock(m_mutex);
    return m_lineas.size();
}

} // namespace plcmon::diagnostico
