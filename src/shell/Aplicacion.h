#pragma once
#include <string>
#include <vector>

namespace plcmon::shell {

// The whole program: command line, start-up, the event loop. Returns the exit code.
int Ejecutar(int argc, char** argv);

// The application-wide look: the Fusion style unless one was chosen, and the
// window font in the drop-down menus too (menus are windows of their own
// and take nothing from the main window). Needs the QApplication.
void AjustarAplicacion(bool estiloElegido);

} // namespace plcmon::shell
