#pragma once
// Remembered settings: the line settings of the port settings dialog, the
// "Mostrar Datos" choice and where the diagnostics window was left, kept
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
//   [Informacion]
//   MostrarDatos=false
//
//   [Diagnostico]
//   X=700
//   Y=120
//   Ancho=760
//   Alto=480
//
// Only the port's name is kept: which device COMn is stays the port map's
// (and so --port's) business.
#include <QRect>
#include <QString>

#include <optional>

namespace plcmon::link {
class ITraza;
}
namespace plcmon::serial {
class TSyncCom;
}

namespace plcmon::shell {

class TForm4;

class TAjustes {
  public:
    // Where the file is; empty when there is no config folder to put it in.
    static QString Ruta();

    // Gives `com`, the dialog's controls (when `form4` is not null) and
    // `mostrarDatos` the remembered values; call it while the port is closed.
    // No file: nothing changes. A file that cannot be read or parsed changes
    // nothing; a value that is not one the dialog offers keeps its start
    // value. Either is one line in the trace. False when anything was wrong.
    static bool Cargar(serial::TSyncCom& com, TForm4* form4, bool& mostrarDatos, link::ITraza* traza);

    // Writes the settings in force in `com`, the dialog's "Comprobar FCS"
    // and `mostrarDatos`. False, with a line in the trace, when the file
    // cannot be written.
    static bool Guardar(const serial::TSyncCom& com, const TForm4* form4, bool mostrarDatos,
                        link::ITraza* traza);

    // Where the window `nombre` ("Diagnostico") was last left: its inner
    // geometry on the desktop. Nothing, and not a word (Cargar speaks for a
    // damaged file), when none is kept or a value is not a whole number in
    // range (a size from 200 to 20000, a place within 100000 of the origin).
    static std::optional<QRect> CargarVentana(const QString& nombre);
    // Keeps that geometry. False, with a line in the trace, when the file
    // cannot be written.
    static bool GuardarVentana(const QString& nombre, const QRect& geometria, link::ITraza* traza);
};

} // namespace plcmon::shell
