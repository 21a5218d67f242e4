#pragma once
// What the diagnostics window shows, kept apart from any widget: the last
// lines of the traffic, the statistics and the signal samples still to be
// drawn. Fed by the link's events from any thread (each callback takes one
// mutex, escapes at most a few hundred bytes and returns); read by the
// window's timer. While inactive it drops everything at the cost of one
// atomic load, except what goes on to a recording.
#include "diagnostico/Estadisticas.h"
#include "diagnostico/Registro.h"
#include "link/Traza.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace plcmon::diagnostico {

// One point of the timing diagram: the signals from `ms` on, and whether
// polls were succeeding then.
struct TMuestra {
    std::uint32_t ms = 0;
    link::TImagenES imagen;
    bool sondeando = false;
};

class TModeloDiagnostico : public link::ITraza {
  public:
    static constexpr std::size_t kMuestrasPendientes = 65536; // undrawn samples kept at most

    explicit TModeloDiagnostico(std::size_t lineas = 5000);

    void SetActivo(bool activo);
    bool Activo() const { return m_activo.load(std::memory_order_relaxed); }
    // A sink that gets every event, active or not (a recording); nullptr:
    // none. Called from one thread (the window's).
    void SetGrabacion(link::ITraza* grabacion);

    void Registrar(const link::RegistroTraza& registro) override;
    void Fallo(std::uint32_t ms, const std::string& mensaje, const std::string& detalle) override;
    void FinSondeo(std::uint32_t ms, bool correcto, const link::TImagenES& imagen,
                   const std::string& mensaje) override;
    void Conexion(std::uint32_t ms, bool abierto, const link::AjustesLinea& linea) override;

    const TRegistroTrafico& Trafico() const { return m_trafico; }
    TResumen Resumen(std::uint32_t ahora) const;
    // Moves the samples not yet taken into `salida` (appended); returns how
    // many were dropped since the last call because nobody took them.
    std::size_t TomarMuestras(std::vector<TMuestra>& salida);
    // Forgets the traffic lines and the statistics.
    void Limpiar();
    // Forgets the traffic lines only.
    void LimpiarTrafico() { m_trafico.Limpiar(); }

  private:
    void Muestra(std::uint32_t ms, bool sondeando, const link::TImagenES* imagen);

    std::atomic<bool> m_activo{false};
    TRegistroTrafico m_trafico;

    mutable std::mutex m_mutex;
    TEstadisticas m_estadisticas;
    std::vector<TMuestra> m_muestras;
    std::size_t m_perdidas = 0;
    link::TImagenES m_ultima; // signals of the last good poll: they hold while polls fail
    bool m_sondeando = false;

    link::TDifusor m_grabacion; // holds the recording, if any
    link::ITraza* m_grabador = nullptr;
};

} // namespace plcmon::diagnostico
