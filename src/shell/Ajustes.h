#pragma once
// Remembered settings: the line settings of the port settings dialog and the
// "Mostrar Datos" choice, kept between runs in an INI file a person can read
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
// Only the port's name is kept: which device COMn is stays the port map's
// (and so --port's) business.
#include <QString>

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
    static bool Guardar(const serial::TSyncCom& com, const TForm4* form4, bool mostrarDatos, link::ITraza* traza);
};

} // namespace plcmon::shell
