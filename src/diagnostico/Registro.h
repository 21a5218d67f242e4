#pragma once
// The last lines of the traffic, bounded. Filled from the link thread, read
// by the window's timer: every line gets a sequence number, so a reader asks
// for what came after the last one it has and learns how many it missed.
#include "diagnostico/Linea.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace plcmon::diagnostico {

class TRegistroTrafico {
  public:
    explicit TRegistroTrafico(std::size_t capacidad = 5000);

    void Anadir(TLinea linea);
    void Limpiar();

    // The kept lines numbered `desde` and later, oldest first, appended to
    // `salida`; returns the number the next line will get. Lines already
    // dropped are skipped.
    std::uint64_t Desde(std::uint64_t desde, std::vector<TLinea>& salida) const;
    std::size_t Tamano() const;
    std::size_t Capacidad() const { return m_capacidad; }

  private:
    const std::size_t m_capacidad;
    mutable std::mutex m_mutex;
    std::deque<TLinea> m_lineas;
    std::uint64_t m_siguiente = 0; // number of the next line
};

} // namespace plcmon::diagnostico
