/*
 * Turns the platform's device states and port origins into Spanish text, with no state kept
 * between calls. The switches name each value they handle and have no default, so a compiler can
 * warn when an enumerator is added; the empty return after them serves a value outside the list.
 */
#include "shell/TextosPuertos.h"

namespace plcmon::shell {

using platform::PortMap;
using platform::TEstadoDispositivo;

// The wording lives in platform::NombreEstado; its bytes are read as UTF-8, so accents survive.
QString TextoEstado(TEstadoDispositivo estado) {
    return QString::fromUtf8(platform::NombreEstado(estado));
}

// What a person does about a state, in a sentence; empty when it is ready.
QString Remedio(TEstadoDispositivo estado) {
    switch (estado) {
    case TEstadoDispositivo::Presente:
        return {};
    case TEstadoDispositivo::Ausente:
        return QString::fromUtf8("No está conectado: conecte el adaptador, o elija otro dispositivo.");
    case TEstadoDispositivo::Ocupado:
        return QString::fromUtf8("Otro programa lo tiene abierto: ciérrelo antes de Conectar.");
    case TEstadoDispositivo::SinPermiso:
        // The command comes from kRemedioPermiso, which TPuesto::AvisoApertura also quotes, so the
        // dialog and the failure box give the same advice.
        return QString::fromUtf8(
                   "Este usuario no tiene permiso para abrirlo. Únase una vez al grupo dialout con\n"
                   "    %1\ny vuelva a iniciar la sesión.")
            .arg(QLatin1String(platform::kRemedioPermiso));
    case TEstadoDispositivo::NoEsTerminal:
        return QString::fromUtf8("No es un dispositivo serie.");
    }
    return {};
}

QString FraseOrigen(PortMap::Origen origen) {
    switch (origen) {
    case PortMap::Origen::Predeterminado:
        return QString::fromUtf8("Es el dispositivo predeterminado.");
    case PortMap::Origen::Recordado:
        return QString::fromUtf8("Lo eligió usted; se recuerda en la próxima sesión.");
    case PortMap::Origen::Detectado:
        return QString::fromUtf8("Se eligió solo: era el único adaptador USB conectado.");
    case PortMap::Origen::Orden:
        return QString::fromUtf8("Lo dio --port en la línea de órdenes, solo para esta sesión.");
    }
    return {};
}

// What a person knows a device by; when sysfs tells nothing of it, what kind it is.
QString Descripcion(const platform::TDispositivoSerie& d) {
    if (!d.Descripcion().empty()) {
        return QString::fromStdString(d.Descripcion());
    }
    // The driver's name tells USB adapters apart: with controlador "ftdi_sio" the text is
    // "Adaptador USB (ftdi_sio)". A port that is not USB gets one fixed phrase.
    return d.usb ? QStringLiteral("Adaptador USB (%1)").arg(QString::fromStdString(d.controlador))
                 : QStringLiteral("Puerto serie del equipo");
}

// The short form of FraseOrigen, over the same four origins; a new origin needs its text in both.
QString NombreOrigen(PortMap::Origen origen) {
    switch (origen) {
    case PortMap::Origen::Predeterminado:
        return QStringLiteral("predeterminado");
    case PortMap::Origen::Recordado:
        return QStringLiteral("elegido");
    case PortMap::Origen::Detectado:
        return QStringLiteral("detectado");
    case PortMap::Origen::Orden:
        return QString::fromUtf8("línea de órdenes");
    }
    return {};
}

} // namespace plcmon::shell
