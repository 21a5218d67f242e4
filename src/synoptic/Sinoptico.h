#pragma once
// The process synoptic: the station's state, the fold of a poll, the 20 ms
// animation tick with its drawing and lamps, the repaint handlers, the
// simulated cycle and the status panel refresh.
#include "synoptic/Interfaces.h"

#include <cstdint>

namespace plcmon::synoptic {

struct TEstadoProceso {
    std::int16_t PosCilindro = 0; // 0..26, steps of 2 px
    std::int16_t PosCinta = 0;    // 0..59, steps of 4 px
    std::int16_t AnguloBrazo = 0; // 3..81, 2 degrees a unit (81 after FormCreate)
    bool CilindroSale = false, CilindroEntra = false;
    bool GiroDerecha = false, GiroIzquierda = false;
    bool CintaMarcha = false, Venturi = false;
    bool Marcha = false, Paro = false;
    bool SensorA0 = false, SensorA1 = false, SensorB0 = false, SensorB1 = false;
    bool Comunicando = false;
    std::int16_t ContadorCiclo = 0;

    bool operator==(const TEstadoProceso&) const = default;
};

struct TSprites {
    const TBitmap* BmpPieza = nullptr;
    const TBitmap* BmpEmpujador = nullptr;
    const TBitmap* BmpEmpujadorPieza = nullptr;
    const TBitmap* BmpVentosa = nullptr;
    const TBitmap* BmpVentosaPieza = nullptr;
};

struct TPunto {
    int x = 0, y = 0;
    bool operator==(const TPunto&) const = default;
};

// Top-left corner of the gripper sprite in PaintBox2 for angle index a.
TPunto PosicionBrazo(int a);

class TSinoptico {
  public:
    TSinoptico(ILienzo& lienzo, ILamparas& lamparas, IPanelEstado& panel, ISondeo& sondeo,
               IServicios& servicios);

    // OnCreate of the main window: take the sprites, set the start values.
    void FormCreate(const TSprites& sprites);

    void Plegar(const link::TImagenES& imagen); // the fold of one poll
    void Timer1mover();                         // one animation tick
    void PaintBox1Paint();
    void PaintBox2Paint();
    void PaintBox3Paint();
    void Timer2ciclo(); // one step of the simulated cycle
    void cicloOn();
    void cicloOff();
    void RefrescarPanel();

    TEstadoProceso& Estado() { return m_estado; }
    const TEstadoProceso& Estado() const { return m_estado; }
    const link::TImagenES& ImagenES() const { return m_imagen; }
    const TBitmap* BmpBrazo() const { return m_bmpBrazo; }

    // Where an end sensor seen on by the last fold puts its part in the next
    // tick (Ninguno: nowhere).
    enum class Extremo : std::uint8_t { Ninguno, Inicio, Fin };
    Extremo ExtremoCilindro() const { return m_extremoCilindro; }
    Extremo ExtremoBrazo() const { return m_extremoBrazo; }

  private:
    // One step of a motion within its bound, drawn; false at the bound.
    bool SalirUnPaso();
    bool EntrarUnPaso();
    bool DerechaUnPaso();
    bool IzquierdaUnPaso();
    // Steps the part to `extremo` frame by frame; false (nothing drawn) when
    // there is no end to go to or the part stands there already.
    bool Llevar(Extremo extremo, bool (TSinoptico::*haciaFin)(), bool (TSinoptico::*haciaInicio)());

    ILienzo& m_lienzo;
    ILamparas& m_lamparas;
    IPanelEstado& m_panel;
    ISondeo& m_sondeo;
    IServicios& m_servicios;
    TEstadoProceso m_estado;
    TSprites m_sprites;
    const TBitmap* m_bmpBrazo = nullptr;
    link::TImagenES m_imagen;
    // Cilindro: Inicio is A0 (0), Fin is A1 (26); brazo: Inicio is B1 (3),
    // Fin is B0 (81).
    Extremo m_extremoCilindro = Extremo::Ninguno;
    Extremo m_extremoBrazo = Extremo::Ninguno;
    // The end each part last stood at in the picture.
    Extremo m_ultimoCilindro = Extremo::Inicio;
    Extremo m_ultimoBrazo = Extremo::Fin;
    // The part's latched motion flags were set by the built-in cycle, not by
    // a poll: they say nothing of where the polled station's part goes.
    bool m_cilindroDelCiclo = false;
    bool m_brazoDelCiclo = false;
};

} // namespace plcmon::synoptic
