#pragma once
// The serial devices of this machine, as the kernel publishes them: the
// nodes under /dev, their stable names under /dev/serial/by-id (by-path
// when a device has no id) and what sysfs says of them
// (/sys/class/tty/<name>/device: driver; for USB the maker, model and
// serial number of the device the interface belongs to). Nothing here needs
// a udev daemon, so it works in containers and in CI; the roots of the two
// trees are parameters, so tests build fake ones.
#include "platform/PortMap.h"

#include <optional>
#include <string>
#include <vector>

namespace plcmon::platform {

// Where the device and sysfs trees are: "/dev" and "/sys" on a real system.
struct TRaices {
    std::string dev = "/dev";
    std::string sys = "/sys";
};

struct TDispositivoSerie {
    std::string nombre;      // the kernel's name: "ttyUSB0", "ttyACM1", "ttyS0"
    std::string nodo;        // the node: "/dev/ttyUSB0" (under TRaices::dev)
    std::string estable;     // by-id link, else by-path link, else "" (built-in UARTs)
    std::string fabricante;  // sysfs "manufacturer", "" when not reported
    std::string modelo;      // sysfs "product"
    std::string numeroSerie; // sysfs "serial"
    std::string controlador; // the driver's name: "ftdi_sio", "cdc_acm", "serial8250"
    bool usb = false;        // an adapter (ttyUSB*, ttyACM*), not a built-in UART

    // The name to remember and to open: the stable one when there is one.
    const std::string& Ruta() const { return estable.empty() ? nodo : estable; }
    // What a person recognises it by: "FTDI FT232R USB UART (A50285BI)",
    // the maker, model and serial present; "" when sysfs says none of them.
    std::string Descripcion() const;
};

// Every real serial device: USB adapters (ttyUSB*, ttyACM*) and built-in
// UARTs that exist (a ttyS whose UART type is unknown is no port), adapters
// first, each group in the kernel's numeric order (ttyUSB2 before
// ttyUSB10). A node without its sysfs entry, or a sysfs entry without its
// node, is left out; a dangling by-id link is no device.
std::vector<TDispositivoSerie> ListarDispositivos(const TRaices& raices = {});

// The device among `lista` that `ruta` names: its node, its stable name or
// any other link that leads to the same node. Nothing when none does.
std::optional<TDispositivoSerie> BuscarDispositivo(const std::vector<TDispositivoSerie>& lista,
                                                   const std::string& ruta);

// What can be said of a path before opening it for real.
enum class TEstadoDispositivo {
    Presente,    // a terminal this user can open, held by nobody
    Ausente,     // nothing there, or a dangling link
    Ocupado,     // another program holds it (exclusive flag or lock)
    SinPermiso,  // the user may not open it (not in the dialout group)
    NoEsTerminal // there is something, but no terminal: a file, a folder
};

struct TEstadoPuerto {
    TEstadoDispositivo estado = TEstadoDispositivo::Ausente;
    std::string detalle; // the system's reason, for the trace
};

// Looks at `ruta` without keeping it: opens it non-blocking and without
// becoming its controlling terminal, tests the lock another program would
// hold, and closes it again; never changes its line settings (the open
// itself raises DTR and RTS for that moment, as any open does).
TEstadoPuerto EstadoDispositivo(const std::string& ruta);

// The Spanish words for a state, as the window shows them ("presente",
// "ausente", "ocupado por otro programa", "sin permiso", "no es un puerto
// serie").
const char* NombreEstado(TEstadoDispositivo estado);

// The remedy for SinPermiso, exactly as a person types it.
constexpr const char* kRemedioPermiso = "sudo usermod -aG dialout $USER";

// The first start's guess for COM<index+1> (COM2 by default): the one USB
// adapter of `lista`, when that COM has nothing remembered and no --port,
// its default device (/dev/ttyS<index>) is no real port (not in `lista`)
// and no other COM stands for that adapter. Nothing otherwise: with
// several adapters, which one leads to the station is the user's call.
// The result is the adapter's Ruta(), for PortMap::Detectar.
std::optional<std::string> ElegirAdaptadorInicial(const PortMap& mapa,
                                                  const std::vector<TDispositivoSerie>& lista, int index = 1);

} // namespace plcmon::platform
