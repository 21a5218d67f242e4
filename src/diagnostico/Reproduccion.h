#pragma once
// Playing a recording back: the signals that hold at any time of it, and a
// player driven by the 32-bit tick for the picture's timer.
#include "diagnostico/Vcd.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plcmon::diagnostico {

struct TEstadoGrabado {
    link::TImagenES imagen;
    bool correcto = true; // a poll that succeeded: the picture folds `imagen`
};

class TFuenteReproduccion {
  public:
    // A file, read through once to check it (Exception with its name and
    // line when it is not a valid dump), then played from the file as time
    // goes on: memory stays bounded however long the recording.
    static TFuenteReproduccion DeArchivo(const std::string& ruta);
    TFuenteReproduccion(TFuenteReproduccion&&) noexcept;
    TFuenteReproduccion& operator=(TFuenteReproduccion&&) noexcept;
    ~TFuenteReproduccion();

    // What holds at `ms` since the start; past the end, the last values.
    // Cheap for times that go forward, as a replay asks; an earlier time
    // reads a file from its start again.
    TEstadoGrabado En(std::uint64_t ms) const;
    std::uint64_t Duracion() const { return m_duracion; }
    // Past the end, or the file changed under the replay and stopped reading.
    bool Terminada(std::uint64_t ms) const;

  private:
    struct TFlujo;
    TFuenteReproduccion(std::string ruta, std::uint64_t duracion, bool tieneSondeo);
    void Abrir() const;

    std::uint64_t m_duracion = 0;
    bool m_tieneSondeo = false;
    std::string m_ruta;
    mutable std::unique_ptr<TFlujo> m_flujo;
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
