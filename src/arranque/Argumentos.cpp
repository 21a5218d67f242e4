/*
 * Reads one option at a time from an argument vector. A value held in a separate argument moves
 * the caller's index onto it, so the caller's loop only has to step on. The functions that return
 * a bool give false, with index and outputs untouched, when the argument is not their option, so
 * they can be tried in turn. Bad usage leaves by throwing TErrorOrdenes.
 */
#include "arranque/Argumentos.h"

#include "platform/TextoSeguro.h"

#include <array>

namespace plcmon::arranque {

namespace {

// QApplication's options; those marked take a value in the next argument.
struct TOpcionQt {
    std::string_view nombre;
    bool valor;
};
constexpr std::array<TOpcionQt, 22> kOpcionesQt{{
    {"platform", true},      {"platformpluginpath", true},
    {"platformtheme", true}, {"plugin", true},
    {"style", true},         {"stylesheet", true},
    {"session", true},       {"display", true},
    {"geometry", true},      {"qwindowgeometry", true},
    {"qwindowicon", true},   {"qwindowtitle", true},
    {"title", true},         {"name", true},
    {"reverse", false},      {"widgetcount", false},
    {"nograb", false},       {"dograb", false},
    {"sync", false},         {"qmljsdebugger", true},
    {"fontengine", true},    {"testability", false},
}};

// Strips every leading dash and anything from the first "=" on, so "-style", "--style" and
// "--style=fusion" all look up "style". Dashes alone leave an empty name, which no entry has.
const TOpcionQt* BuscarQt(std::string_view arg) {
    while (!arg.empty() && arg.front() == '-') {
        arg.remove_prefix(1);
    }
    const auto igual = arg.find('=');
    const std::string_view nombre = arg.substr(0, igual);
    for (const TOpcionQt& o : kOpcionesQt) {
        if (o.nombre == nombre) {
            return &o;
        }
    }
    return nullptr;
}

[[noreturn]] void Error(std::string mensaje) {
    throw TErrorOrdenes{std::move(mensaje)};
}

} // namespace

bool Opcion(const std::vector<std::string>& args, std::size_t& i, std::string_view nombre,
            std::string& valor) {
    const std::string& a = args[i];
    if (a == nombre) {
        if (i + 1 >= args.size()) {
            Error(std::string(nombre) + " needs a value");
        }
        valor = args[++i];
        return true;
    }
    // Requiring "=" right after the name keeps "--port" from matching "--portable=1"; "--port=" is
    // accepted with an empty value.
    if (a.size() > nombre.size() && a.compare(0, nombre.size(), nombre) == 0 && a[nombre.size()] == '=') {
        valor = a.substr(nombre.size() + 1);
        return true;
    }
    return false;
}

void Archivo(std::string_view nombre, const std::string& valor, std::string& destino) {
    if (valor.empty() || valor.front() == '-') {
        Error(std::string(nombre) + " needs a file name");
    }
    // An empty destino means not given yet, which works because empty values are refused above.
    if (!destino.empty()) {
        Error(std::string(nombre) + " may be given once");
    }
    destino = valor;
}

bool OpcionArchivo(const std::vector<std::string>& args, std::size_t& i, std::string_view nombre,
                   std::string& destino) {
    // Tested before Opcion, which would report a missing value rather than a missing file name.
    if (args[i] == nombre && i + 1 >= args.size()) {
        Error(std::string(nombre) + " needs a file name");
    }
    std::string valor;
    if (!Opcion(args, i, nombre, valor)) {
        return false;
    }
    Archivo(nombre, valor, destino);
    return true;
}

bool OpcionQt(const std::vector<std::string>& args, std::size_t& i, std::vector<std::string>& qt) {
    const std::string& a = args[i];
    const TOpcionQt* o = a.size() > 1 && a[0] == '-' ? BuscarQt(a) : nullptr;
    if (o == nullptr) {
        return false;
    }
    qt.push_back(a);
    // With "=" the value is already inside the argument, and taking the next one would swallow an
    // unrelated argument.
    if (o->valor && a.find('=') == std::string::npos) {
        if (i + 1 >= args.size()) {
            Error(TextoSeguro(a) + " needs a value");
        }
        qt.push_back(args[++i]);
    }
    return true;
}

} // namespace plcmon::arranque
