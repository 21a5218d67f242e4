#pragma once
// Starting a Qt program on a display, or saying plainly why it cannot:
// Qt's own way is to abort with a core dump and "Reinstalling the
// application may fix this problem". Shared by plcmon and plcmon-aula.
#include <memory>
#include <string>
#include <vector>

class QApplication;
class QSocketNotifier;

namespace plcmon::arranque {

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

// From Qt's options (the program's name first) and the environment.
TPantalla PantallaPedida(const std::vector<std::string>& opcionesQt);

// Why no display can be had without even trying (empty: worth a try).
std::string FaltaPantalla(const TPantalla& pantalla);

// What to tell the user when Qt could not start its platform, from what Qt
// said on the way (its warnings, then its last word).
std::string TextoFalloPlataforma(const TPantalla& pantalla, const std::vector<std::string>& avisosQt,
                                 const std::string& finQt);

// Builds the QApplication from Qt's options (the program's name first).
// When Qt's platform does not start, prints "PROGRAMA: why" and ends the
// process with exit code 1 (nothing of the caller's may be open yet). What
// Qt says while it starts is held back and passed on once it is up. The
// options are kept here for the application's life: this object must
// outlive it.
//
// Crear also sets the C library's locale from the environment (the system's
// reasons, strerror's words, come in the user's language) but keeps numbers
// in the "C" form, so what the program writes for machines (JSON, VCD, CSV)
// reads the same everywhere.
void FijarIdioma();

class TAplicacionQt {
  public:
    TAplicacionQt(std::string programa, std::vector<std::string> opcionesQt);
    ~TAplicacionQt();
    TAplicacionQt(const TAplicacionQt&) = delete;
    TAplicacionQt& operator=(const TAplicacionQt&) = delete;

    const TPantalla& Pantalla() const { return m_pantalla; }
    // FaltaPantalla(Pantalla()).
    std::string Falta() const;
    std::unique_ptr<QApplication> Crear();

  private:
    std::string m_programa;
    std::vector<std::string> m_opciones;
    std::vector<char*> m_argv;
    int m_argc = 0;
    TPantalla m_pantalla;
};

// Ctrl+C, SIGTERM and SIGHUP end the event loop (and any serial wait at
// once, through the quit request). Needs the QApplication; the notifier
// returned must live as long as the loop.
std::unique_ptr<QSocketNotifier> SalirConSenales();

} // namespace plcmon::arranque
