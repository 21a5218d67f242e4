#pragma once
// plcmon's command line. Qt's own options (-platform, -style, ...) are left
// for QApplication; ours are parsed here, before any window exists, so that
// --help and --version work without a display.
#include <string>
#include <vector>

namespace plcmon::shell {

struct TOpciones {
    std::vector<std::string> puertos; // each "COMn=PATH" as given
    bool traza = false;
    std::string archivoTraza; // empty: standard error
    bool ayuda = false;
    bool version = false;
    std::vector<std::string> restantes; // argv[0] and Qt's options, in order
};

struct TErrorOrdenes {
    std::string mensaje;
};

// Throws TErrorOrdenes for an unknown option or a malformed value.
TOpciones AnalizarOrdenes(const std::vector<std::string>& args);

std::string TextoUso(const std::string& programa);
std::string TextoVersion();

} // namespace plcmon::shell
