#pragma once
// A fake device tree and sysfs tree in a temporary folder (under TMPDIR),
// laid out as the kernel and udev lay out the real ones, for the serial
// device discovery. Removed with everything in it when the object goes.
//
//   sys/devices/pci0000:00/0000:00:14.0/usb1/1-N/        idVendor, manufacturer...
//   sys/devices/.../1-N/1-N:1.0/ttyUSB0/tty/ttyUSB0/     device -> ../../../ttyUSB0
//   sys/devices/.../1-N/1-N:1.0/tty/ttyACM0/             device -> ../../../1-N:1.0
//   sys/devices/platform/serial8250/tty/ttyS1/           device, type
//   sys/class/tty/<name> -> ../../devices/.../<name>
//   dev/<name>                                           a regular file
//   dev/serial/by-id/<link> -> ../../<name>
#include "platform/Dispositivos.h"

#include <optional>
#include <string>

namespace plcmon::testsupport {

class ArbolDispositivos {
  public:
    ArbolDispositivos(); // raises std::runtime_error when the folder cannot be made
    ~ArbolDispositivos();
    ArbolDispositivos(const ArbolDispositivos&) = delete;
    ArbolDispositivos& operator=(const ArbolDispositivos&) = delete;

    const platform::TRaices& Raices() const { return m_raices; }
    const std::string& Raiz() const { return m_raiz; }
    std::string Nodo(const std::string& nombre) const { return m_raices.dev + "/" + nombre; }

    // What the USB device says of itself; a missing attribute is a file not written.
    struct Usb {
        std::optional<std::string> fabricante;
        std::optional<std::string> modelo;
        std::optional<std::string> serie;
        std::string controlador = "ftdi_sio";
    };
    // A ttyUSB<n> (usb-serial port below the interface) or ttyACM<n> (tty
    // right below the interface), each on a USB device of its own. With
    // `nodo`, dev/<nombre> too.
    void AnadirUsb(const std::string& nombre, const Usb& usb, bool nodo = true);
    // A built-in ttyS<n> whose UART type is `tipo` (0: none there).
    void AnadirUart(const std::string& nombre, int tipo, bool nodo = true);
    // A tty class entry with no device behind it (a virtual console).
    void AnadirVirtual(const std::string& nombre);
    // dev/serial/by-id/<enlace> (by-path) -> `destino` as given (relative
    // to that folder, or absolute).
    void EnlazarPorId(const std::string& enlace, const std::string& destino);
    void EnlazarPorRuta(const std::string& enlace, const std::string& destino);
    std::string PorId(const std::string& enlace) const { return m_raices.dev + "/serial/by-id/" + enlace; }
    std::string PorRuta(const std::string& enlace) const {
        return m_raices.dev + "/serial/by-path/" + enlace;
    }

    // dev/<nombre> becomes a link to `destino` (a pseudo-terminal, so the
    // node has a state to show).
    void NodoHacia(const std::string& nombre, const std::string& destino);

    // Unplugging: the node and the sysfs entry go (the links stay, dangling,
    // as udev is slower than the kernel).
    void Quitar(const std::string& nombre);

  private:
    std::string m_raiz;
    platform::TRaices m_raices;
    int m_usbSiguiente = 1;
};

} // namespace plcmon::testsupport
