#include "shell/LineaOrdenes.h"

#include <algorithm>
#include <array>
#include <string_view>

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

} // namespace

TOpciones AnalizarOrdenes(const std::vector<std::string>& args) {
    TOpciones op;
    if (!args.empty()) {
        op.restantes.push_back(args[0]);
    }
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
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
                throw TErrorOrdenes{"--trace= needs a file name"};
            }
        } else if (a == "--port" || a.rfind("--port=", 0) == 0) {
            std::string valor;
            if (a == "--port") {
                if (i + 1 >= args.size()) {
                    throw TErrorOrdenes{"--port needs a value COMn=PATH"};
                }
                valor = args[++i];
            } else {
                valor = a.substr(7);
            }
            op.puertos.push_back(valor); // checked against the port names by the caller
        } else if (const OpcionQt* qt = BuscarQt(a); qt != nullptr && a.size() > 1 && a[0] == '-') {
            op.restantes.push_back(a);
            if (qt->valor && a.find('=') == std::string::npos) {
                if (i + 1 >= args.size()) {
                    throw TErrorOrdenes{a + " needs a value"};
                }
                op.restantes.push_back(args[++i]);
            }
        } else {
            throw TErrorOrdenes{"unknown option: " + a};
        }
    }
    return op;
}

std::string TextoUso(const std::string& programa) {
    return "Usage: " + programa +
           " [--port COMn=PATH]... [--trace[=FILE]] [--help] [--version]\n"
           "\n"
           "Monitors the pneumatic training station run by a PLC on a serial line.\n"
           "\n"
           "  --port COMn=PATH  use the device PATH for port COMn (n = 1..8); by default\n"
           "                    COM1 is /dev/ttyS0, COM2 /dev/ttyS1, ... COM8 /dev/ttyS7.\n"
           "                    May be given once for each port.\n"
           "  --trace[=FILE]    write every frame, reply and failure with a time stamp\n"
           "                    to FILE (standard error without FILE)\n"
           "  --help            show this help and exit\n"
           "  --version         show the version and exit\n"
           "\n"
           "Qt's own options (-platform, -style, ...) are accepted too.\n";
}

std::string TextoVersion() { return "plcmon " PLCMON_VERSION "\n"; }

} // namespace plcmon::shell
