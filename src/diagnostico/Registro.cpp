/*
 * Keeps the newest traffic rows in a deque under one lock. Rows are numbered without gaps, so a
 * row's index is its number minus that of the oldest kept, and Anadir, Plegar and Desde all rest
 * on that. Plegar also notes which rows it changed, for Desde to hand out again.
 */
#include "diagnostico/Registro.h"

#include <algorithm>

namespace plcmon::diagnostico {

TRegistroTrafico::TRegistroTrafico(std::size_t capacidad)
    : m_capacidad(std::max<std::size_t>(capacidad, 1)) {}

std::uint64_t TRegistroTrafico::Anadir(TFilaTrafico linea) {
    std::lock_guard lock(m_mutex);
    if (m_lineas.size() == m_capacidad) {
        m_lineas.pop_front();
    }
    linea.numero = m_siguiente;
    // A row that stands for a single event starts with its last time equal to its first; Plegar
    // later moves the last time alone.
    if (linea.veces <= 1) {
        linea.msUltima = linea.ms;
        linea.epocaUltima = linea.epoca;
    }
    m_lineas.push_back(std::move(linea));
    return m_siguiente++;
}

bool TRegistroTrafico::Plegar(std::uint64_t numero, std::uint32_t ms, std::int64_t epoca,
                              std::int32_t vuelta) {
    std::lock_guard lock(m_mutex);
    // With m_siguiente at 5200 and 5000 rows kept, the oldest is 200 and row 203 is at index 3. An
    // empty log gives primera == m_siguiente, so any number is refused.
    const std::uint64_t primera = m_siguiente - m_lineas.size();
    if (numero < primera || numero >= m_siguiente) {
        return false;
    }
    TFilaTrafico& l = m_lineas[static_cast<std::size_t>(numero - primera)];
    ++l.veces;
    l.msUltima = ms;
    l.epocaUltima = epoca;
    if (vuelta >= 0) {
        l.vuelta = vuelta; // the latest
    }
    if (std::find(m_plegadas.begin(), m_plegadas.end(), numero) == m_plegadas.end()) {
        if (m_plegadas.size() >= 64) {
            // Unread for long: forget those whose lines are gone, so this stays bounded.
            std::erase_if(m_plegadas, [primera](std::uint64_t n) { return n < primera; });
        }
        m_plegadas.push_back(numero);
    }
    return true;
}

void TRegistroTrafico::Limpiar() {
    std::lock_guard lock(m_mutex);
    // m_siguiente is not reset: a reader's old position stays valid and numbers are not reused.
    m_lineas.clear();
    m_plegadas.clear();
}

std::uint64_t TRegistroTrafico::Desde(std::uint64_t desde, std::vector<TFilaTrafico>& salida,
                                      std::vector<TFilaTrafico>* plegadas) const {
    std::lock_guard lock(m_mutex);
    const std::uint64_t primera = m_siguiente - m_lineas.size();
    const std::uint64_t inicio = std::max(desde, primera);
    if (plegadas != nullptr) {
        for (std::uint64_t n : m_plegadas) {
            // Lines from `desde` on go out whole below.
            if (n >= primera && n < inicio) {
                plegadas->push_back(m_lineas[static_cast<std::size_t>(n - primera)]);
            }
        }
        // Cleared even for rows skipped above, which are either gone or copied whole below.
        m_plegadas.clear();
    }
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
