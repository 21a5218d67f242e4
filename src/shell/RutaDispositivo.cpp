/*
 * Decides whether a path can name a serial device, asking the cheapest question first. FallaRuta
 * judges the text alone. MotivoRechazo words that verdict, then looks at what the path names on
 * disk, and calls `estado` last. The first objection found is the one returned, so the order of
 * the checks decides which message appears.
 */
#include "shell/RutaDispositivo.h"

#include <QFileInfo>

namespace plcmon::shell {

namespace {

QString Entre(const QString& ruta) {
    return QString::fromUtf8("«") + ruta + QString::fromUtf8("»");
}

} // namespace

TFallaRuta FallaRuta(const QString& ruta) {
    if (ruta.isEmpty()) {
        return TFallaRuta::Vacia;
    }
    // Control characters are ruled out before the leading slash is checked, so a tab followed by
    // "dev" gives Controles, not Relativa, and no message that quotes the path can carry one.
    for (const QChar c : ruta) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            return TFallaRuta::Controles;
        }
    }
    if (!ruta.startsWith(QLatin1Char('/'))) {
        return TFallaRuta::Relativa;
    }
    if (ruta.size() > 4096) {
        return TFallaRuta::Larga;
    }
    return TFallaRuta::Ninguna;
}

QString MotivoRechazo(const QString& ruta, const std::function<platform::TEstadoDispositivo()>& estado) {
    switch (FallaRuta(ruta)) {
    case TFallaRuta::Ninguna:
        break;
    case TFallaRuta::Vacia:
        return QString::fromUtf8(
            "Escriba la ruta de un dispositivo serie, por ejemplo /dev/ttyUSB0 o /dev/pts/3.");
    case TFallaRuta::Controles:
        return QString::fromUtf8("La ruta tiene caracteres de control: escríbala de nuevo.");
    case TFallaRuta::Relativa:
        return QString::fromUtf8("%1 no es una ruta completa: escríbala desde «/», por ejemplo /dev/pts/3.")
            .arg(Entre(ruta));
    case TFallaRuta::Larga:
        return QString::fromUtf8("La ruta es demasiado larga para un dispositivo: escríbala de nuevo.");
    }
    const QFileInfo info(ruta);
    // exists() follows links, so a dangling link is false here while isSymLink() still says true.
    if (!info.exists()) {
        return info.isSymLink()
                   ? QString::fromUtf8("%1 es un enlace a un dispositivo que ya no existe.").arg(Entre(ruta))
                   : QString::fromUtf8("%1 no existe: compruebe la ruta, o elija uno de los dispositivos "
                                       "detectados.")
                         .arg(Entre(ruta));
    }
    if (info.isDir()) {
        return QString::fromUtf8("%1 es una carpeta, no un dispositivo serie.").arg(Entre(ruta));
    }
    if (info.isFile()) {
        return QString::fromUtf8("%1 es un archivo, no un dispositivo serie.").arg(Entre(ruta));
    }
    switch (estado()) {
    case platform::TEstadoDispositivo::NoEsTerminal:
        return QString::fromUtf8("%1 no es un dispositivo serie.").arg(Entre(ruta));
    case platform::TEstadoDispositivo::Ausente:
        return QString::fromUtf8("En %1 no hay ningún puerto serie.").arg(Entre(ruta));
    // Presente, Ocupado and SinPermiso end here: a port that is busy or closed to this user is
    // still a device that may be chosen.
    default:
        return {};
    }
}

} // namespace plcmon::shell
