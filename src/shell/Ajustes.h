#pragma once
// Remembered settings: the line settings of the port settings dialog, the
// devices chosen in "Puertos serie", the "Mostrar Datos" choice and where
// the diagnostics window was left, kept
// between runs in an INI file a person can read
// and edit, $XDG_CONFIG_HOME/plcmon/plcmon.conf (~/.config/plcmon/plcmon.conf):
//
//   [Linea]
//   Puerto=COM2
//   Baudios=9600
//   Paridad=Par
//   BitsDatos=7
//   BitsStop=2
//   ComprobarFCS=false
//
//   [Puertos]
//   COM2=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0
//
//   [Informacion]
//   MostrarDatos=false
//
//   [Diagnostico]
//   X=700
//   Y=120
//   Ancho=760
//   Alto=480
//
// [Linea] keeps the port's name; [Puertos] keeps which device a COMn is,
// for the ports the user assigned in "Puertos serie" (under the device's
// stable /dev/serial/by-id name when it has one). Ports not listed there
// keep their default device (or, for COM2, the first start's one adapter).
// --port changes a device for one run and is never written here.
#include "shell/Form4.h"

#include <QRect>
#include <QString>

#include <optional>

namespace plcmon::link {
class IEventos;
}
namespace plcmon::platform {
class PortMap;
}
namespace plcmon::serial {
class TSyncCom;
}

namespace plcmon::shell {

class TAjustes {
  public:
    // Where the file is; empty when there is no config folder to put it in.
    static QString Ruta();

    // Gives `com` and `mostrarDatos` the remembered values, and puts in
    // `leido` what the file set and was applied, for the dialog
    // (TForm4::Mostrar); it reads no widget and runs beside the port.
    // No file: nothing changes. A file that cannot be read or parsed changes
    // nothing; a value that is not one the dialog offers keeps its start
    // value. Either is one line in the trace. False when anything was wrong.
    // With `puertos`, the devices of [Puertos] are remembered in it; an
    // entry that is no COM1..COM8 or whose value is no absolute path is
    // ignored, and named in that same line.
    static bool Cargar(serial::TSyncCom& com, TForm4::TEleccion& leido, bool& mostrarDatos,
                       link::IEventos* traza, platform::PortMap* puertos = nullptr);

    // Writes the settings in force in `com`, "Comprobar FCS" (none: not
    // written) and `mostrarDatos`. False, with a line in the trace, when the
    // file cannot be written.
    static bool Guardar(const serial::TSyncCom& com, std::optional<bool> fcs, bool mostrarDatos,
                        link::IEventos* traza);
    // Writes [Puertos]: the remembered device of each port (what --port
    // gave for this run is not one), the other ports' entries removed. The
    // rest of the file is kept. False, with a line in the trace, when the
    // file cannot be written.
    static bool GuardarPuertos(const platform::PortMap& puertos, link::IEventos* traza);

    // Where the window `nombre` ("Diagnostico") was last left: its inner
    // geometry on the desktop. Nothing, and not a word (Cargar speaks for a
    // damaged file), when none is kept or a value is not a whole number in
    // range (a size from 200 to 20000, a place within 100000 of the origin).
    static std::optional<QRect> CargarVentana(const QString& nombre);
    // Keeps that geometry. False, with a line in the trace, when the file
    // cannot be written.
    static bool GuardarVentana(const QString& nombre, const QRect& geometria, link::IEventos* traza);
};

} // namespace plcmon::shell
