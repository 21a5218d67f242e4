#pragma once
// The pieces of a command line both programs read the same way: their own
// "--name VALUE" / "--name=VALUE" options and file options, and Qt's own
// options (-platform, -style, ...), which are passed on to QApplication.
#include <string>
#include <string_view>
#include <vector>

namespace plcmon::arranque {

// Bad usage, in words for the user (exit code 2).
struct TErrorOrdenes {
    std::string mensaje;
};

// True when args[i] is the option `nombre` ("--name VALUE" or
// "--name=VALUE"); the value is taken, and i moved past it. A missing value
// throws TErrorOrdenes.
bool Opcion(const std::vector<std::string>& args, std::size_t& i, std::string_view nombre,
            std::string& valor);

// A file option's value, set once. A value that starts with '-' is taken
// for a forgotten file name rather than for a file called so.
void Archivo(std::string_view nombre, const std::string& valor, std::string& destino);

// Opcion and Archivo together: a file option, its value a file name given
// once ("NAME needs a file name" when it is missing).
bool OpcionArchivo(const std::vector<std::string>& args, std::size_t& i, std::string_view nombre,
                   std::string& destino);

// When args[i] is one of QApplication's options, appends it (and its value,
// moving i past it) to `qt` and returns true.
bool OpcionQt(const std::vector<std::string>& args, std::size_t& i, std::vector<std::string>& qt);

} // namespace plcmon::arranque
