#pragma once
// Playing a recording back: the signals that hold at any time of it, and a
// player driven by the 32-bit tick for the picture's timer.
#include "diagnostico/Vcd.h"

#include <cstdint>
#include <string>

namespace plcmon::diagnostico {

struct TEstadoGrabado {
    link::TImagenES imagen;
    bool correcto = true; // a poll that succeeded: the picture folds `imagen`
};

class TFuenteReproduccion {
  public:
    explicit TFuenteReproduccion(TGrabacion grabacion);
    // Raises Exception (file and line) for a file that is not a valid dump.
    static TFuenteReproduccion DeArchivo(const std::string& ruta);

    // What holds at `ms` since the start; past the end, the last values.
    TEstadoGrabado En(std::uint64_t ms) const;
    std::uint64_t Duracion() const { return m_grabacion.duracion; }
    bool Terminada(std::uint64_t ms) const { return ms >= m_grabacion.duracion; }
    const TGrabacion& Grabacion() const { return m_grabacion; }

  private:
    TGrabacion m_grabacion;
};

// One tick's share of a replay.
struct TPaso {
    std::uint64_t ms = 0; // position in the recording
    TEstadoGrabado estado;
    bool fin = false; // the recording is over: fold this last state, then stop
};

// Plays at the recorded pace from `inicio` (a tick of the same clock as `ahora`).
class TReproductor {
  public:
    TReproductor(TFuenteReproduccion fuente, std::uint32_t inicio);
    TPaso Paso(std::uint32_t ahora);
    const TFuenteReproduccion& Fuente() const { return m_fuente; }

  private:
    TFuenteReproduccion m_fuente;
    std::uint32_t m_ultimoTick;
    std::uint64_t m_transcurrido = 0;
};

} // namespace plcmon::diagnostico
