#pragma once
// What "Puertos serie" knows of this machine's devices at one listing, and
// the words its tables and notes say about them.
//
// A device's state is read once per listing: when the dialog opens and when
// a device folder changes, never on a timer and never for a mere change of
// selection. Reading a state opens the device, and an open raises DTR,
// which resets the boards that reset on it.
#include "platform/Dispositivos.h"
#include "platform/PortMap.h"

#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace plcmon::shell {

class TInventarioPuertos {
  public:
    using Lector = std::function<platform::TEstadoPuerto(const std::string& ruta)>;
    explicit TInventarioPuertos(platform::TRaices raices, Lector lector = platform::EstadoDispositivo);

    // Lists the devices again and forgets every state read before.
    void Listar();
    const std::vector<platform::TDispositivoSerie>& Lista() const { return m_lista; }
    // The device found that `ruta` names (its node, stable name or a link to it).
    std::optional<platform::TDispositivoSerie> Buscar(const std::string& ruta) const;

    // The state of what `ruta` names, read the first time this listing asks
    // for it: every name of one device found shares one reading.
    platform::TEstadoDispositivo Estado(const std::string& ruta);
    // The next Estado of what `ruta` names is read anew (a choice being
    // made: it must not rest on an old look).
    void Olvidar(const std::string& ruta);

    const platform::TRaices& Raices() const { return m_raices; }

  private:
    std::string Clave(const std::string& ruta) const; // the states are kept by node

    platform::TRaices m_raices;
    Lector m_lector;
    std::vector<platform::TDispositivoSerie> m_lista;
    std::map<std::string, platform::TEstadoDispositivo> m_estados; // by node, or by path when none was found
};

// The Spanish words for a state, as the tables show them.
QString TextoEstado(platform::TEstadoDispositivo estado);
// What a person does about a state, in a sentence; empty when it is ready.
QString Remedio(platform::TEstadoDispositivo estado);
// Where a port's device comes from, in a sentence.
QString FraseOrigen(platform::PortMap::Origen origen);
// "predeterminado", "elegido", "detectado", "línea de órdenes".
QString NombreOrigen(platform::PortMap::Origen origen);
// What a person knows a device by; when sysfs tells nothing of it, what kind it is.
QString Descripcion(const platform::TDispositivoSerie& d);

} // namespace plcmon::shell
