// The 20 ms animation tick: fold the polls that came in, move and draw,
// panel, lamps.
#include "synoptic/Sinoptico.h"

namespace plcmon::synoptic {

bool TSinoptico::SalirUnPaso() {
    TEstadoProceso& e = m_estado;
    if (e.PosCilindro > 25) {
        return false;
    }
    ++e.PosCilindro;
    const TBitmap* sprite = e.PosCilindro <= 4 ? m_sprites.BmpEmpujador : m_sprites.BmpEmpujadorPieza;
    m_lienzo.Dibujar(Caja::PaintBox1, 2 * e.PosCilindro, 0, sprite);
    return true;
}

bool TSinoptico::EntrarUnPaso() {
    TEstadoProceso& e = m_estado;
    if (e.PosCilindro <= 0) {
        return false;
    }
    --e.PosCilindro;
    m_lienzo.Dibujar(Caja::PaintBox1, 2 * e.PosCilindro, 0, m_sprites.BmpEmpujador);
    if (e.PosCilindro == 4) {
        // The next piece drops into the magazine's bottom slot.
        m_lienzo.Dibujar(Caja::PaintBox1, 49, 4, m_sprites.BmpPieza);
    }
    return true;
}

// Right: draw, then step (the first frame redraws where the arm stands).
bool TSinoptico::DerechaUnPaso() {
    TEstadoProceso& e = m_estado;
    if (e.AnguloBrazo > 80) {
        return false;
    }
    const TPunto p = PosicionBrazo(e.AnguloBrazo);
    m_lienzo.Dibujar(Caja::PaintBox2, p.x, p.y, m_bmpBrazo);
    ++e.AnguloBrazo;
    return true;
}

// Left: step, then draw.
bool TSinoptico::IzquierdaUnPaso() {
    TEstadoProceso& e = m_estado;
    if (e.AnguloBrazo <= 3) {
        return false;
    }
    --e.AnguloBrazo;
    const TPunto p = PosicionBrazo(e.AnguloBrazo);
    m_lienzo.Dibujar(Caja::PaintBox2, p.x, p.y, m_bmpBrazo);
    return true;
}

bool TSinoptico::Llevar(Extremo extremo, bool (TSinoptico::*haciaFin)(), bool (TSinoptico::*haciaInicio)()) {
    if (extremo == Extremo::Ninguno) {
        return false;
    }
    const auto paso = extremo == Extremo::Fin ? haciaFin : haciaInicio;
    if (!(this->*paso)()) {
        return false; // already there: the flags drive as usual
    }
    while ((this->*paso)()) {
    }
    return true;
}

void TSinoptico::Timer1mover() {
    TEstadoProceso& e = m_estado;

    if (e.Comunicando) {
        while (m_sondeo.SondeoCompleto(m_imagen)) {
            Plegar(m_imagen);
        }
    }

    if (e.CintaMarcha && e.PosCinta <= 58) {
        ++e.PosCinta;
        m_lienzo.Dibujar(Caja::PaintBox3, 4 * e.PosCinta, 0, m_sprites.BmpPieza);
    }

    // A part whose end sensor came on goes all the way there in this tick,
    // frame by frame as if it had stepped, in place of its one step.
    const Extremo cilindro = m_extremoCilindro, brazo = m_extremoBrazo;
    m_extremoCilindro = m_extremoBrazo = Extremo::Ninguno;

    if (!Llevar(cilindro, &TSinoptico::SalirUnPaso, &TSinoptico::EntrarUnPaso)) {
        if (e.CilindroSale) {
            SalirUnPaso();
        }
        if (e.CilindroEntra) {
            EntrarUnPaso();
        }
    }

    if (!Llevar(brazo, &TSinoptico::DerechaUnPaso, &TSinoptico::IzquierdaUnPaso)) {
        if (e.GiroDerecha) {
            DerechaUnPaso();
        }
        if (e.GiroIzquierda) {
            IzquierdaUnPaso();
        }
    }

    if (e.PosCilindro == 0 || e.PosCilindro == 26) {
        m_ultimoCilindro = e.PosCilindro == 0 ? Extremo::Inicio : Extremo::Fin;
    }
    if (e.AnguloBrazo == 3 || e.AnguloBrazo == 81) {
        m_ultimoBrazo = e.AnguloBrazo == 3 ? Extremo::Inicio : Extremo::Fin;
    }

    // Chosen after the arm moved, so a change of Venturi shows from the next tick.
    m_bmpBrazo = e.Venturi ? m_sprites.BmpVentosaPieza : m_sprites.BmpVentosa;

    if (m_servicios.RecursosMarcado()) {
        RefrescarPanel();
    }

    // The lamps follow the animated positions, never the polled sensors.
    auto color = [](bool verde) { return verde ? clVerde : clRojo; };
    m_lamparas.SetColor(Lampara::Shape1, color(e.PosCilindro == 0));
    m_lamparas.SetColor(Lampara::Shape2, color(e.PosCilindro >= 25));
    m_lamparas.SetColor(Lampara::Shape3, color(e.AnguloBrazo == 81));
    m_lamparas.SetColor(Lampara::Shape4, color(e.AnguloBrazo == 3));
    m_lamparas.SetColor(Lampara::forma1, color(e.PosCilindro >= 24));
    m_lamparas.SetColor(Lampara::Shape5, color(e.PosCinta > 40 && e.PosCinta < 52));
}

} // namespace plcmon::synoptic
