#pragma once
// The diagnostics window as the program builds it, over a model the test
// feeds: the model's ticks are the test clock's, and the link's events
// go through a stream to the model, as the program's do.
#include "diagnostico/Hora.h"
#include "diagnostico/ModeloDiagnostico.h"
#include "diagnostico/qt/VentanaDiagnostico.h"
#include "platform/Clock.h"

namespace plcmon::diagnostico {

// Holds the model and the stream that feeds it, so that they are built
// before the window that reads them.
struct TConModelo {
    explicit TConModelo(platform::Clock& reloj) {
        modelo.SetEpoca([&reloj](std::uint32_t ms) { return EpocaDeTick(ms, reloj.Now(), EpocaAhora()); });
        eventos.Anadir(&modelo);
    }
    TModeloDiagnostico modelo{5000};
    link::TBusEventos eventos;
};

class TVentanaPrueba : private TConModelo, public TVentanaDiagnostico, public link::IEventos {
  public:
    explicit TVentanaPrueba(platform::Clock& reloj)
        : TConModelo(reloj), TVentanaDiagnostico(nullptr, reloj, TConModelo::modelo, TConModelo::eventos) {}

    void Registrar(const link::RegistroTraza& registro) override { eventos.Registrar(registro); }
    void Fallo(std::uint32_t ms, const std::string& mensaje, const std::string& detalle) override {
        eventos.Fallo(ms, mensaje, detalle);
    }
    void FinSondeo(std::uint32_t ms, const link::TResultado& resultado) override {
        eventos.FinSondeo(ms, resultado);
    }
    void Conexion(std::uint32_t ms, bool abierto, const link::AjustesLinea& linea) override {
        eventos.Conexion(ms, abierto, linea);
    }
};

} // namespace plcmon::diagnostico
