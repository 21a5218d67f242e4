#pragma once
#include <string>
#include <vector>

namespace plcmon::shell {

// The whole program: command line, start-up, the event loop. Returns the exit code.
int Ejecutar(int argc, char** argv);

// The display Qt is about to be asked for: the platform chosen by -platform
// or QT_QPA_PLATFORM (empty: Qt's default), and the displays named by
// -display, DISPLAY and WAYLAND_DISPLAY.
struct TPantalla {
    std::string plataforma;
    bool plataformaPorArgumento = false;
    std::string display;
    bool displayPorArgumento = false;
    std::string waylandDisplay;
};

// From Qt's options (as AnalizarOrdenes leaves them) and the environment.
TPantalla PantallaPedida(const std::vector<std::string>& opcionesQt);

// Why no display can be had without even trying (empty: worth a try).
// Qt gives up on a missing display by aborting the program.
std::string FaltaPantalla(const TPantalla& pantalla);

// What to tell the user when Qt could not start its platform, from what Qt
// said on the way (its warnings, then its last word).
std::string TextoFalloPlataforma(const TPantalla& pantalla, const std::vector<std::string>& avisosQt,
                                 const std::string& finQt);

// The application-wide look: the Fusion style unless one was chosen, and the
// window font in the drop-down menus too (menus are windows of their own
// and take nothing from the main window). Needs the QApplication.
void AjustarAplicacion(bool estiloElegido);

} // namespace plcmon::shell
