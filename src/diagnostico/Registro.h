#pragma once
// The last lines of the traffic, bounded. Filled from the link thread, read
// by the window's timer: every line gets a sequence number, so a reader asks
// for what came after the last one it has and learns how many it missed.
// A line already kept can be folded into (a repeat of it came): the reader
// then gets it again, as it is now.
#include "diagnostico/FilaTrafico.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace plcmon::diagnostico {

class TRegistroTrafico {
  public:
    explicit TRegistroTrafico(std::size_t capacidad = 5000);

    // Returns the line's number.
    std::uint64_t Anadir(TFilaTrafico linea);
    // One more of line `numero`, at `ms` (time of day `epoca`); false when
    // that line is no longer kept.
    bool Plegar(std::uint64_t numero, std::uint32_t ms, std::int64_t epoca, std::int32_t vuelta);
    void Limpiar();

    // The kept lines numbered `desde` and later, oldest first, appended to
    // `salida`; returns the number the next line will get. Lines already
    // dropped are skipped. With `plegadas`, the older lines folded into
    // since the last call that asked are appended to it (one reader).
    std::uint64_t Desde(std::uint64_t desde, std::vector<TFilaTrafico>& salida,
                        std::vector<TFilaTrafico>* plegadas = nullptr) const;
    std::size_t Tamano() const;
    std::size_t Capacidad() const { return m_capacidad; }

  private:
    const std::size_t m_capacidad;
    mutable std::mutex m_mutex;
    std::deque<TFilaTrafico> m_lineas;
    std::uint64_t m_siguiente = 0;                 // number of the next line
    mutable std::vector<std::uint64_t> m_plegadas; // folded into, not yet read
};

} // namespace plcmon::diagnostico
