#pragma once
// The check of a device path typed in "Puertos serie" or read back from the
// settings file. The text rule is one for both, so that the dialog never
// takes a path the next start would refuse to read.
#include "platform/Dispositivos.h"

#include <QString>

#include <functional>

namespace plcmon::shell {

// What is wrong with a path as text.
enum class TFallaRuta {
    Ninguna,
    Vacia,
    Controles, // a control character would not survive the settings file
    Relativa,  // the port map holds absolute paths only
    Larga,     // longer than any path the system opens
};

// Absolute, one line of printable text, at most 4096 characters.
TFallaRuta FallaRuta(const QString& ruta);

// Why `ruta` (trimmed by the caller) can be no port's device, in the dialog's words, or
// "" when it can. After the text rule, what the path names: nothing, a
// dangling link, a folder, a file, no terminal, no UART. `estado` is asked
// only when the path passes everything else, since asking opens the device.
QString MotivoRechazo(const QString& ruta, const std::function<platform::TEstadoDispositivo()>& estado);

} // namespace plcmon::shell
