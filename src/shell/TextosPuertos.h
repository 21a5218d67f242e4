#pragma once
// What the "Puertos serie" dialog says of a port and a device, in Spanish:
// the device's state, what to do about it, where the port's device comes
// from, and what a device is.
#include "platform/Dispositivos.h"
#include "platform/PortMap.h"

#include <QString>

namespace plcmon::shell {

QString TextoEstado(platform::TEstadoDispositivo estado);
// What a person does about a state, in a sentence; empty when it is ready.
QString Remedio(platform::TEstadoDispositivo estado);
// Where the port's device comes from, in a sentence.
QString FraseOrigen(platform::PortMap::Origen origen);
// What a person knows a device by; when sysfs tells nothing of it, what kind it is.
QString Descripcion(const platform::TDispositivoSerie& d);
// The list's word for it: "predeterminado", "elegido", "detectado", "línea de órdenes".
QString NombreOrigen(platform::PortMap::Origen origen);

} // namespace plcmon::shell
