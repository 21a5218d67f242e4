// Start-up, the arm geometry and the repaint handlers of the synoptic.
#include "synoptic/Sinoptico.h"

#include <cmath>
#include <numbers>

namespace plcmon::synoptic {

TPunto PosicionBrazo(int a) {
    // Two degrees per unit; the sprite's corner runs on a circle of radius 90
    // around (90, 105). Truncation toward zero, not rounding: at the right end
    // (cosine negative) it gives 175 at a = 81 where floor would give 176.
    const double angulo = a * std::numbers::pi / 90.0;
    const double dx = std::trunc(90.0 * std::cos(angulo));
    const double dy = std::trunc(90.0 * std::sin(angulo));
    return TPunto{90 - static_cast<int>(dx), 105 - static_cast<int>(dy)};
}

TSinoptico::TSinoptico(ILienzo& lienzo, ILamparas& lamparas, IPanelEstado& panel, ISondeo& sondeo,
                       IServicios& servicios)
    : m_lienzo(lienzo), m_lamparas(lamparas), m_panel(panel), m_sondeo(sondeo), m_servicios(servicios) {}

void TSinoptico::FormCreate(const TSprites& sprites) {
    m_sprites = sprites;
    m_estado.PosCilindro = 0;
    m_estado.PosCinta = 0;
    m_estado.AnguloBrazo = 81;
    m_estado.Comunicando = false;
}

// Repaints draw only the current sprites: none of the leftovers that tick
// frames leave behind, and never the piece that drops into the magazine.
void TSinoptico::PaintBox1Paint() {
    const TBitmap* sprite = m_estado.PosCilindro <= 4 ? m_sprites.BmpEmpujador : m_sprites.BmpEmpujadorPieza;
    m_lienzo.Dibujar(Caja::PaintBox1, 2 * m_estado.PosCilindro, 0, sprite);
}

void TSinoptico::PaintBox2Paint() {
    // Always the empty gripper, whatever Venturi says.
    const TPunto p = PosicionBrazo(m_estado.AnguloBrazo);
    m_lienzo.Dibujar(Caja::PaintBox2, p.x, p.y, m_sprites.BmpVentosa);
}

void TSinoptico::PaintBox3Paint() {
    m_lienzo.Dibujar(Caja::PaintBox3, 4 * m_estado.PosCinta, 0, m_sprites.BmpPieza);
}

} // namespace plcmon::synoptic
