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

bool Alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 && static_cast<unsigned char>(c) < 128; }

bool CaracterUsuario(char c) { return Alnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool CaracterHost(char c) { return Alnum(c) || c == '-' || c == '.'; }
bool CaracterIpv6(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '.'; }
bool CaracterEstacion(char c) { return Alnum(c) || c == '-' || c == '_'; }

template <typename P> bool Todos(std::string_view s, P p) { return std::all_of(s.begin(), s.end(), p); }

std::string Minusculas(std::string_view s) {
    std::string r(s);
    std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return r;
}

} // namespace

TUrlMqtt AnalizarUrlMqtt(std::string_view url) {
    // No message below quotes the URL: whatever was typed into it, a secret
    // included, stays out of the terminal and of any log of it.
    auto error = [](const std::string& m) { Error("--publish: " + m); };
    TUrlMqtt u;
    const auto esquema = url.find("://");
    if (esquema == std::string_view::npos) {
        error("expected mqtt://[USER@]HOST[:PORT]/STATION or mqtts://...");
    }
    const std::string nombreEsquema = Minusculas(url.substr(0, esquema));
    if (nombreEsquema == "mqtts") {
        u.tls = true;
    } else if (nombreEsquema != "mqtt") {
        error("the URL must start with mqtt:// or mqtts://");
    }
    std::string_view resto = url.substr(esquema + 3);

    // A station has no '@', so every '@' belongs to the user part: a
    // password holding '/' or '@' is still found and refused.
    if (const auto arroba = resto.rfind('@'); arroba != std::string_view::npos) {
        const std::string_view usuario = resto.substr(0, arroba);
        if (usuario.find(':') != std::string_view::npos) {
            error("a password in the URL is not accepted (every user of this machine could read it): "
                  "put it in the environment variable " +
                  std::string(kVariableClaveMqtt) + " or in a file named by --mqtt-password-file");
        }
        if (usuario.empty() || !Todos(usuario, CaracterUsuario)) {
            error("the user name before \"@\" must be letters, digits and \"-._~\"");
        }
        u.usuario = std::string(usuario);
        resto.remove_prefix(arroba + 1);
    }

    const auto barra = resto.find('/');
    if (barra == std::string_view::npos) {
        error("the URL needs /STATION after the host");
    }
    std::string_view autoridad = resto.substr(0, barra);
    const std::string_view estacion = resto.substr(barra + 1);

    std::string_view puerto;
    if (!autoridad.empty() && autoridad.front() == '[') {
        const auto cierre = autoridad.find(']');
        if (cierre == std::string_view::npos) {
            error("an IPv6 address needs its closing \"]\"");
        }
        const std::string_view ip = autoridad.substr(1, cierre - 1);
        if (ip.empty() || !Todos(ip, CaracterIpv6) || ip.find(':') == std::string_view::npos) {
            error("the IPv6 address between \"[\" and \"]\" is not one");
        }
        u.host = std::string(ip);
        autoridad.remove_prefix(cierre + 1);
        if (!autoridad.empty() && autoridad.front() != ':') {
            error("only \":PORT\" may follow the IPv6 address");
        }
    } else {
        const std::string_view host = autoridad.substr(0, autoridad.find(':'));
        if (host.empty()) {
            error("the URL names no host");
        }
        if (!Todos(host, CaracterHost) || host.front() == '-' || host.front() == '.') {
            error("the host must be a name or an address (letters, digits, '-' and '.')");
        }
        u.host = std::string(host);
        autoridad.remove_prefix(host.size());
    }
    if (!autoridad.empty()) { // ":PORT"
        puerto = autoridad.substr(1);
        int valor = 0;
        const auto [fin, ec] = std::from_chars(puerto.data(), puerto.data() + puerto.size(), valor);
        if (puerto.empty() || puerto.size() > 5 || ec != std::errc{} || fin != puerto.data() + puerto.size() ||
            valor < 1 || valor > 65535) {
            error("the port after the host must be a number from 1 to 65535");
        }
        u.puerto = valor;
    } else {
        u.puerto = u.tls ? 8883 : 1883;
    }

    if (estacion.empty() || estacion.size() > 64 || !Todos(estacion, CaracterEstacion)) {
        error("the STATION after the host must be 1 to 64 letters, digits, '-' and '_' (and nothing after it)");
    }
    u.estacion = std::string(estacion);
    return u;
}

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
            op.urlMqtt = AnalizarUrlMqtt(valor);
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
           std::string(kVariableClaveMqtt) +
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
