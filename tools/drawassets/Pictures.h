#pragma once
// The pictures drawassets makes, one function each.
#include <QImage>

namespace drawassets {

// The sprites of the animation, over the background's field colour.
QImage drawPieza();
QImage drawEmpujador();
QImage drawEmpujadorPieza();
QImage drawVentosa(bool holding);
// The station background.
QImage drawFondo();
// The window's 32 x 32 icon, in the sixteen colours of its palette.
QImage drawIcono();
// The same design for launchers, `n` pixels square.
QImage drawIconoEscalado(int n);
QImage drawDisquete();
// The shaded cylinder picture of the credits box, grey-scale.
QImage drawCilindro();

} // namespace drawassets
