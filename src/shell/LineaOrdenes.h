#pragma once
// plcmon's command line. Qt's own options (-platform, -style, ...) are left
// for QApplication; ours are parsed here, before any window exists, so that
// --help and --version work without a display.
#include "arranque/Argumentos.h"
#include "publicacion/Configuracion.h"

#include <string>
#include <string_view>
#include <vector>

namespace plcmon::shell {

// Where --publish sends the station's state: mqtt://[USER@]HOST[:PORT]/STATION
// or mqtts://... . Never a password: that comes from PLCMON_MQTT_PASSWORD or
// --mqtt-password-file, so it shows in no process list.

struct TOpciones {
    std::vector<std::string> puertos; // each "COMn=PATH" as given, each port at most once
    bool traza = false;
    std::string archivoTraza;        // empty: standard error
    std::string archivoGrabacion;    // --record: the polled signals as VCD, the traffic beside it as CSV
    std::string archivoReproduccion; // --replay: a recording played into the picture, no port
    bool publicar = false;
    std::string urlPublicacion;              // --publish as given (it holds no password)
    publicacion::TConfigPublicacion urlMqtt; // and its parts (no password yet)
    std::string archivoCaMqtt;               // --mqtt-ca: the broker's CA for mqtts://
    std::string archivoClaveMqtt;            // --mqtt-password-file: read by whoever connects
    bool ayuda = false;
    bool version = false;
    std::vector<std::string> restantes; // argv[0] and Qt's options, in order
};

using TErrorOrdenes = arranque::TErrorOrdenes;

// Throws TErrorOrdenes for an unknown option, a malformed value, a port given
// twice or options that exclude each other.
TOpciones AnalizarOrdenes(const std::vector<std::string>& args);

std::string TextoUso(const std::string& programa);
std::string TextoVersion();

} // namespace plcmon::shell
