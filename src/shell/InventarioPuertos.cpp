/*
 * Keeps one listing of the serial devices together with the states read under it, and puts states,
 * origins and devices into Spanish words. Until Listar has run the list is empty, so a path
 * matches no device and stands for itself. A state request goes through Clave to a node, then to
 * the stored states, and reaches the reader only when nothing is stored there. The text functions
 * touch none of this: they work from their argument alone.
 */
#include "shell/InventarioPuertos.h"

#include <utility>

namespace plcmon::shell {

using platform::PortMap;
using platform::TEstadoDispositivo;

TInventarioPuertos::TInventarioPuertos(platform::TRaices raices, Lector lector)
    : m_raices(std::move(raices)), m_lector(std::move(lector)) {}

void TInventarioPuertos::Listar() {
    m_lista = platform::ListarDispositivos(m_raices);
    // The keys were worked out from the old list, so they go with it; a state kept here would also
    // outlive an unplugged adapter.
    m_estados.clear();
}

std::optional<platform::TDispositivoSerie> TInventarioPuertos::Buscar(const std::string& ruta) const {
    return platform::BuscarDispositivo(m_lista, ruta);
}

TEstadoDispositivo TInventarioPuertos::Estado(const std::string& ruta) {
    const std::string clave = Clave(ruta);
    if (const auto it = m_estados.find(clave); it != m_estados.end()) {
        return it->second;
    }
    // The reader gets the key, not the name asked for. If it throws, nothing is stored and the
    // next call reads again.
    const TEstadoDispositivo estado = m_lector(clave).estado;
    m_estados.emplace(clave, estado);
    return estado;
}

void TInventarioPuertos::Olvidar(const std::string& ruta) {
    m_estados.erase(Clave(ruta));
}

// A link to the device with node /dev/ttyUSB0 gives /dev/ttyUSB0, so Olvidar through one name
// drops what Estado stored through another.
std::string TInventarioPuertos::Clave(const std::string& ruta) const {
    const auto d = Buscar(ruta);
    return d ? d->nodo : ruta;
}

QString TextoEstado(TEstadoDispositivo estado) {
    return QString::fromUtf8(platform::NombreEstado(estado));
}

QString Remedio(TEstadoDispositivo estado) {
    switch (estado) {
    case TEstadoDispositivo::Presente:
        return {};
    case TEstadoDispositivo::Ausente:
        return QString::fromUtf8("No está conectado: conecte el adaptador, o elija otro dispositivo.");
    case TEstadoDispositivo::Ocupado:
        return QString::fromUtf8("Otro programa lo tiene abierto: ciérrelo antes de Conectar.");
    case TEstadoDispositivo::SinPermiso:
        return QString::fromUtf8(
                   "Este usuario no tiene permiso para abrirlo. Únase una vez al grupo dialout con\n"
                   "    %1\ny vuelva a iniciar la sesión.")
            .arg(QLatin1String(platform::kRemedioPermiso));
    case TEstadoDispositivo::NoEsTerminal:
        return QString::fromUtf8("No es un dispositivo serie.");
    }
    // Reached by a value that no case above names.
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

QString Descripcion(const platform::TDispositivoSerie& d) {
    // Without a description the usb flag decides, and only the USB wording names the driver.
    if (!d.Descripcion().empty()) {
        return QString::fromStdString(d.Descripcion());
    }
    return d.usb ? QStringLiteral("Adaptador USB (%1)").arg(QString::fromStdString(d.controlador))
                 : QStringLiteral("Puerto serie del equipo");
}

} // namespace plcmon::shell
