#pragma once
// What the diagnostics window shows, kept apart from any widget: the last
// lines of the traffic, the statistics and the signal samples still to be
// drawn. Fed by the link's events from any thread (each callback takes one
// mutex, escapes at most a few hundred bytes and returns); read by the
// window's timer. It keeps everything from the start of the program, bounded,
// so the window shows the failure that made someone open it.
//
// While the line keeps failing, a line that repeats one already seen in the
// same outage is folded into it (a count and the last time) instead of
// pushing the good exchanges before the outage out of the log; the outage
// ends with the next good poll or a new connection.
#include "diagnostico/Estadisticas.h"
#include "diagnostico/Registro.h"
#include "link/Eventos.h"

#include <cstdint>
#include <functional>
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

using TTardias = TEstadisticas::TTardias;

class TModeloDiagnostico : public link::IEventos {
  public:
    static constexpr std::size_t kMuestrasPendientes = 65536; // undrawn samples kept at most
    static constexpr std::size_t kPliegue = 16;               // distinct lines of one outage that fold

    explicit TModeloDiagnostico(std::size_t lineas = 5000);

    // How a tick becomes the time of day (ms since the epoch); by default the
    // system's tick and wall clock read now. Set before any event comes.
    void SetEpoca(std::function<std::int64_t(std::uint32_t)> epoca) { m_epoca = std::move(epoca); }

    void Registrar(const link::RegistroTraza& registro) override;
    void Fallo(std::uint32_t ms, const std::string& mensaje, const std::string& detalle) override;
    void FinSondeo(std::uint32_t ms, const link::TResultado& resultado) override;
    void Conexion(std::uint32_t ms, bool abierto, const link::AjustesLinea& linea) override;

    const TRegistroTrafico& Trafico() const { return m_trafico; }
    TResumen Resumen(std::uint32_t ahora) const;
    TTardias Tardias() const;
    // The device of the port last opened ("" before any).
    std::string Dispositivo() const;
    std::int64_t Epoca(std::uint32_t ms) const { return m_epoca(ms); }
    // Moves the samples not yet taken into `salida` (appended); returns how
    // many were dropped since the last call because nobody took them.
    std::size_t TomarMuestras(std::vector<TMuestra>& salida);
    // Forgets the traffic lines and the statistics.
    void Limpiar();
    // Forgets the traffic lines only.
    void LimpiarTrafico();

  private:
    void Muestra(std::uint32_t ms, bool sondeando, const link::TImagenES* imagen);
    void Poner(TFilaTrafico linea); // under m_mutex
    void FinFallo();                // under m_mutex

    std::function<std::int64_t(std::uint32_t)> m_epoca;
    TRegistroTrafico m_trafico;

    mutable std::mutex m_mutex;
    TEstadisticas m_estadisticas;
    std::vector<TMuestra> m_muestras;
    std::size_t m_perdidas = 0;
    link::TImagenES m_ultima; // signals of the last good poll: they hold while polls fail
    bool m_sondeando = false;
    std::string m_dispositivo;           // of the port last opened
    bool m_enFallo = false;              // a failure came and no good poll since
    std::vector<TFilaTrafico> m_pliegue; // lines of this outage that a repeat folds into
};

} // namespace plcmon::diagnostico
