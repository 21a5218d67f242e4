#pragma once
// The fonts of the forms, at the pixel heights they were laid out with.
#include <QFont>

namespace plcmon::shell {

// The pictures are compiled into the assets object library; naming its
// initialiser keeps the linker from dropping it out of a static archive.
void InicializarRecursos();

// The window font: a bold proportional sans of 13 pixels.
inline QFont FuenteSistema() {
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPixelSize(13);
    f.setBold(true);
    f.setStyleHint(QFont::SansSerif);
    return f;
}

inline QFont FuenteArial(int pixeles) {
    QFont f(QStringLiteral("Liberation Sans"));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(pixeles);
    f.setBold(false); // set, or it would take the window font's weight
    return f;
}

} // namespace plcmon::shell
