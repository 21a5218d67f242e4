#include "shell/LineaOrdenes.h"

#include "platform/PortMap.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <exception>

namespace plcmon::shell {

namespace {

// QApplication's options; those marked take a value in the next argument.
struct OpcionQt {
    std::string_view nombre;
    bool valor;
};
constexpr std::array<OpcionQt, 22> kOpcionesQt{{
    {"platform", true},   {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
    {"style", true},      {"stylesheet", true},         {"session", true},       {"display", true},
    {"geometry", true},   {"qwindowgeometry", true},    {"qwindowicon", true},   {"qwindowtitle", true},
    {"title", true},      {"name", true},               {"reverse", false},      {"widgetcount", false},
    {"nograb", false},    {"dograb", false},            {"sync", false},         {"qmljsdebugger", true},
    {"fontengine", true}, {"testability", false},
}};

const OpcionQt* BuscarQt(std::string_view arg) {
    while (!arg.empty() && arg.front() == '-') {
        arg.remove_prefix(1);
    }
    const auto igual = arg.find('=');
    const std::string_view nombre = arg.substr(0, igual);
    for (const OpcionQt& o : kOpcionesQt) {
        if (o.nombre == nombre) {
            return &o;
        }
    }
    return nullptr;
}

[[noreturn]] void Error(std::string mensaje) { throw TErrorOrdenes{std::move(mensaje)}; }

// "--name VALUE" or "--name=VALUE": true when args[i] is the option; the
// value is taken (and i moved past it).
bool Opcion(const std::vector<std::string>& args, std::size_t& i, std::string_view nombre, std::string& valor) {
    const std::string& a = args[i];
    if (a == nombre) {
        if (i + 1 >= args.size()) {
            Error(std::string(nombre) + " needs a value");
        }
        valor = args[++i];
        return true;
    }
    if (a.size() > nombre.size() && a.compare(0, nombre.size(), nombre) == 0 && a[nombre.size()] == '=') {
        valor = a.substr(nombre.size() + 1);
        return true;
    }
    return false;
}

// A file option's value, set once. A value that starts with '-' is taken
// for a forgotten file name rather than for a file called so.
void Archivo(std::string_view nombre, const std::string& valor, std::string& destino) {
    if (valor.empty() || valor.front() == '-') {
        Error(std::string(nombre) + " needs a file name");
    }
    if (!destino.empty()) {
        Error(std::string(nombre) + " may be given once");
    }
    destino = valor;
}

bool TerminaEn(std::string_view s, std::string_view fin) {
    return s.size() > fin.size() &&
           std::equal(fin.rbegin(), fin.rend(), s.rbegin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}


} // namespace

TOpciones AnalizarOrdenes(const std::vector<std::string>& args) {
    TOpciones op;
    if (!args.empty()) {
        op.restantes.push_back(args[0]);
    }
    std::vector<std::string> nombresPuertos; // "COM2", for the once-per-port rule
    std::string url;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string valor;
        if (a == "--help" || a == "-h") {
            op.ayuda = true;
        } else if (a == "--version") {
            op.version = true;
        } else if (a == "--trace") {
            op.traza = true;
        } else if (a.rfind("--trace=", 0) == 0) {
            op.traza = true;
            op.archivoTraza = a.substr(8);
            if (op.archivoTraza.empty()) {
                Error("--trace= needs a file name");
            }
        } else if (Opcion(args, i, "--port", valor)) {
            platform::PortOption puerto;
            try {
                puerto = platform::ParsePortOption(valor);
            } catch (const std::exception& e) {
                Error(e.what());
            }
            if (std::find(nombresPuertos.begin(), nombresPuertos.end(), puerto.name) != nombresPuertos.end()) {
                Error("--port " + puerto.name + " is given twice: map each port once");
            }
            nombresPuertos.push_back(puerto.name);
            op.puertos.push_back(valor);
        } else if (Opcion(args, i, "--record", valor)) {
            Archivo("--record", valor, op.archivoGrabacion);
            if (!TerminaEn(op.archivoGrabacion, ".vcd")) {
                Error("--record needs a file name ending in .vcd (the CSV of the traffic goes beside it)");
            }
        } else if (Opcion(args, i, "--replay", valor)) {
            Archivo("--replay", valor, op.archivoReproduccion);
        } else if (Opcion(args, i, "--publish", valor)) {
            if (op.publicar) {
                Error("--publish may be given once");
            }
            try {
                // Its messages never quote the URL: a secret typed into it stays out of the terminal.
                op.urlMqtt = publicacion::AnalizarUrlPublicacion(valor);
            } catch (const publicacion::EConfigPublicacion& e) {
                Error(std::string("--publish: ") + e.what());
            }
            op.urlPublicacion = valor;
            op.publicar = true;
        } else if (Opcion(args, i, "--mqtt-ca", valor)) {
            Archivo("--mqtt-ca", valor, op.archivoCaMqtt);
        } else if (Opcion(args, i, "--mqtt-password-file", valor)) {
            Archivo("--mqtt-password-file", valor, op.archivoClaveMqtt);
        } else if (const OpcionQt* qt = BuscarQt(a); qt != nullptr && a.size() > 1 && a[0] == '-') {
            op.restantes.push_back(a);
            if (qt->valor && a.find('=') == std::string::npos) {
                if (i + 1 >= args.size()) {
                    Error(a + " needs a value");
                }
                op.restantes.push_back(args[++i]);
            }
        } else {
            Error("unknown option: " + a);
        }
    }
    if (!op.archivoGrabacion.empty() && !op.archivoReproduccion.empty()) {
        Error("--record and --replay exclude each other: a replay has no line to record");
    }
    if (!op.publicar && (!op.archivoCaMqtt.empty() || !op.archivoClaveMqtt.empty())) {
        Error(std::string(op.archivoCaMqtt.empty() ? "--mqtt-password-file" : "--mqtt-ca") + " needs --publish");
    }
    if (!op.archivoCaMqtt.empty() && !op.urlMqtt.tls) {
        Error("--mqtt-ca is for an mqtts:// broker");
    }
    return op;
}

std::string TextoUso(const std::string& programa) {
    return "Usage: " + programa +
           " [--port COMn=PATH]... [--trace[=FILE]] [--record FILE.vcd | --replay FILE.vcd]\n"
           "       [--publish URL [--mqtt-ca FILE] [--mqtt-password-file FILE]] [--help] [--version]\n"
           "\n"
           "Monitors the pneumatic training station run by a PLC on a serial line.\n"
           "\n"
           "  --port COMn=PATH  use the device PATH for port COMn (n = 1..8); by default\n"
           "                    COM1 is /dev/ttyS0, COM2 /dev/ttyS1, ... COM8 /dev/ttyS7.\n"
           "                    May be given once for each port.\n"
           "  --trace[=FILE]    write every frame, reply and failure with a time stamp\n"
           "                    to FILE (standard error without FILE)\n"
           "  --record FILE.vcd write the polled signals to FILE.vcd as a VCD waveform\n"
           "                    and the traffic beside it as FILE.csv\n"
           "  --replay FILE.vcd play a recording into the picture, without a port\n"
           "                    (not together with --record)\n"
           "  --publish URL     publish the station's state to an MQTT broker;\n"
           "                    URL is mqtt://[USER@]HOST[:PORT]/STATION, or mqtts://...\n"
           "                    for TLS; STATION is 1 to 64 letters, digits, '-' and '_'.\n"
           "                    The password never goes on the command line: it is read\n"
           "                    from the file given by --mqtt-password-file, else from\n"
           "                    the environment variable " +
           std::string(publicacion::kVariableContrasena) +
           "\n"
           "  --mqtt-ca FILE    trust the broker's certificate authority in FILE (mqtts://)\n"
           "  --mqtt-password-file FILE\n"
           "                    the broker's password for USER is the first line of FILE\n"
           "  --help            show this help and exit\n"
           "  --version         show the version and exit\n"
           "\n"
           "Qt's own options (-platform, -style, ...) are accepted too.\n"
           "Exit status: 0 when the window is closed, 1 when the trace cannot be written\n"
           "or no display can be opened, 2 for bad usage.\n";
}

std::string TextoVersion() { return "plcmon " PLCMON_VERSION "\n"; }

} // namespace plcmon::shell
