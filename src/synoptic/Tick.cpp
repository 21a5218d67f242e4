// The 20 ms animation tick: poll, move and draw, panel, lamps.
#include "synoptic/Sinoptico.h"

namespace plcmon::synoptic {

void TSinoptico::Timer1mover() {
    TEstadoProceso& e = m_estado;

    // A poll that raises ends the tick here: nothing moves, no lamp changes.
    if (e.Comunicando) {
        m_sondeo.LeerEntradasSalidas(m_imagen);
        Plegar(m_imagen);
    }

    if (e.CintaMarcha && e.PosCinta <= 58) {
        ++e.PosCinta;
        m_lienzo.Dibujar(Caja::PaintBox3, 4 * e.PosCinta, 0, m_sprites.BmpPieza);
    }

    if (e.CilindroSale && e.PosCilindro <= 25) {
        ++e.PosCilindro;
        const TBitmap* sprite = e.PosCilindro <= 4 ? m_sprites.BmpEmpujador : m_sprites.BmpEmpujadorPieza;
        m_lienzo.Dibujar(Caja::PaintBox1, 2 * e.PosCilindro, 0, sprite);
    }

    if (e.CilindroEntra && e.PosCilindro > 0) {
        --e.PosCilindro;
        m_lienzo.Dibujar(Caja::PaintBox1, 2 * e.PosCilindro, 0, m_sprites.BmpEmpujador);
        if (e.PosCilindro == 4) {
            // The next piece drops into the magazine's bottom slot.
            m_lienzo.Dibujar(Caja::PaintBox1, 49, 4, m_sprites.BmpPieza);
        }
    }

    // Right: draw, then step (the first frame redraws where the arm stands).
    if (e.GiroDerecha && e.AnguloBrazo <= 80) {
        const TPunto p = PosicionBrazo(e.AnguloBrazo);
        m_lienzo.Dibujar(Caja::PaintBox2, p.x, p.y, m_bmpBrazo);
        ++e.AnguloBrazo;
    }

    // Left: step, then draw.
    if (e.GiroIzquierda && e.AnguloBrazo > 3) {
        --e.AnguloBrazo;
        const TPunto p = PosicionBrazo(e.AnguloBrazo);
        m_lienzo.Dibujar(Caja::PaintBox2, p.x, p.y, m_bmpBrazo);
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
