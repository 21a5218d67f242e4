/*
 * Works out which display Qt will be asked for, builds the QApplication, and turns a failed start
 * into a message for the user. PantallaPedida fills a TPantalla from Qt's options and then the
 * environment; FaltaPantalla judges it before Qt is touched, and TextoFalloPlataforma explains a
 * failure from what Qt said. While Crear runs, g_arranque links Qt's message handler to that
 * call's state, so two calls must not overlap. SalirConSenales comes after Crear, since it
 * connects to the existing application.
 */
#include "arranque/Pantalla.h"

#include "platform/QuitRequest.h"

#include <QApplication>
#include <QSocketNotifier>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <unistd.h>

namespace plcmon::arranque {

namespace {

std::string Entorno(const char* nombre) {
    const char* valor = std::getenv(nombre);
    return valor != nullptr ? valor : "";
}

bool Contiene(const std::string& texto, const char* parte) {
    return texto.find(parte) != std::string::npos;
}

const char* const kSinPantalla = "; to run without a screen, set QT_QPA_PLATFORM=offscreen";

// Qt ends a program whose platform will not start with qFatal, that is an
// abort and a core dump. While the QApplication is being built, what Qt says
// is held back; its fatal word turns into a plain message and exit code 1.
struct Arranque {
    TPantalla pantalla;
    std::string programa;
    // Owns copies of the context's strings, since QMessageLogContext holds bare pointers that need
    // not outlive the handler call.
    struct Retenido {
        QtMsgType tipo;
        std::string archivo, funcion, categoria;
        int linea;
        QString texto;
    };
    std::vector<Retenido> retenidos;
    QtMessageHandler previo = nullptr;
};
// Qt's handler is a plain function with no user pointer, so it reaches the state of the running
// Crear through this global.
Arranque* g_arranque = nullptr;

void DuranteArranque(QtMsgType tipo, const QMessageLogContext& ctx, const QString& texto) {
    Arranque& a = *g_arranque;
    if (tipo == QtFatalMsg) {
        std::vector<std::string> avisos;
        for (const Arranque::Retenido& r : a.retenidos) {
            avisos.push_back(r.texto.toStdString());
        }
        const std::string mensaje =
            a.programa + ": " + TextoFalloPlataforma(a.pantalla, avisos, texto.toStdString()) + "\n";
        (void)!::write(STDERR_FILENO, mensaje.data(), mensaje.size());
        // _Exit need not flush stdio, so output buffered earlier could be lost without this.
        std::fflush(nullptr);
        std::_Exit(1); // no port is open yet; Qt is half built, so no destructor may run
    }
    a.retenidos.push_back({tipo, ctx.file != nullptr ? ctx.file : "",
                           ctx.function != nullptr ? ctx.function : "",
                           ctx.category != nullptr ? ctx.category : "", ctx.line, texto});
}

// Qt's options are only told apart from their values here: "-platform X",
// "--platform X" or "-platform=X".
std::string ValorQt(const std::vector<std::string>& opciones, std::string_view nombre, bool& dado) {
    std::string valor;
    // Starts at 1 because entry 0 is the program's name; a later occurrence overrides an earlier
    // one.
    for (std::size_t i = 1; i < opciones.size(); ++i) {
        std::string_view o = opciones[i];
        if (o.rfind("--", 0) == 0) {
            o.remove_prefix(1);
        }
        // This is only a prefix test: for "platform", "-platformtheme" gets through with resto
        // "theme", and then neither branch below takes it.
        if (o.size() < 2 || o[0] != '-' || o.substr(1, nombre.size()) != nombre) {
            continue;
        }
        const std::string_view resto = o.substr(1 + nombre.size());
        if (resto.empty() && i + 1 < opciones.size()) {
            valor = opciones[++i];
            dado = true;
        } else if (!resto.empty() && resto[0] == '=') {
            valor = std::string(resto.substr(1));
            dado = true;
        }
    }
    return valor;
}

} // namespace

TPantalla PantallaPedida(const std::vector<std::string>& opcionesQt) {
    TPantalla p;
    p.plataforma = ValorQt(opcionesQt, "platform", p.plataformaPorArgumento);
    // The argument wins over the variable, even when it is an empty "-platform=".
    if (!p.plataformaPorArgumento) {
        p.plataforma = Entorno("QT_QPA_PLATFORM");
    }
    p.display = ValorQt(opcionesQt, "display", p.displayPorArgumento);
    if (!p.displayPorArgumento) {
        p.display = Entorno("DISPLAY");
    }
    p.waylandDisplay = Entorno("WAYLAND_DISPLAY");
    return p;
}

std::string FaltaPantalla(const TPantalla& p) {
    // One of the three is enough: QT_QPA_PLATFORM=offscreen, for example, needs no display at all.
    if (!p.plataforma.empty() || !p.display.empty() || !p.waylandDisplay.empty()) {
        return {};
    }
    return std::string("no display could be opened: neither DISPLAY nor WAYLAND_DISPLAY is set, and "
                       "QT_QPA_PLATFORM chooses no platform") +
           kSinPantalla;
}

std::string TextoFalloPlataforma(const TPantalla& p, const std::vector<std::string>& avisosQt,
                                 const std::string& finQt) {
    // The cause is looked for in the warnings alone; finQt serves for the plugin list and, when
    // there were no warnings, as the reason shown.
    std::string todo;
    for (const std::string& a : avisosQt) {
        todo += a + "\n";
    }
    const std::string quien = p.plataformaPorArgumento ? "-platform" : "QT_QPA_PLATFORM";
    if (Contiene(todo, "could not connect to display")) {
        if (p.display.empty()) {
            std::string texto = "no display could be opened: DISPLAY is not set";
            if (!p.waylandDisplay.empty()) {
                texto += " (WAYLAND_DISPLAY is, but the X11 platform was tried: choose Wayland with "
                         "QT_QPA_PLATFORM=wayland)";
            }
            return texto + kSinPantalla;
        }
        return "cannot open the display \"" + p.display + "\" named by " +
               (p.displayPorArgumento ? "-display" : "DISPLAY") +
               ": no X server answers there, or it does not let this user in" + kSinPantalla;
    }
    if (Contiene(todo, "wl_display") || Contiene(todo, "Wayland") || Contiene(todo, "wayland display")) {
        // wayland-0 is the name libwayland falls back on when WAYLAND_DISPLAY is unset.
        const std::string nombre = p.waylandDisplay.empty() ? "wayland-0" : p.waylandDisplay;
        return "cannot connect to the Wayland display \"" + nombre + "\"" +
               (p.waylandDisplay.empty() ? " (WAYLAND_DISPLAY is not set)" : " named by WAYLAND_DISPLAY") +
               kSinPantalla;
    }
    const std::string plataforma = p.plataforma.empty() ? "xcb" : p.plataforma;
    if (Contiene(todo, "Could not find the Qt platform plugin")) {
        std::string texto = "the platform \"" + plataforma + "\" chosen by " + quien + " is not installed";
        const std::string lista = "Available platform plugins are:";
        if (const auto en = finQt.find(lista); en != std::string::npos) {
            std::string nombres = finQt.substr(en + lista.size());
            // A list ending in ": offscreen, xcb." and line breaks is cut to " offscreen, xcb";
            // its leading space stays and separates it from "installed:".
            while (!nombres.empty() &&
                   (nombres.back() == '.' || nombres.back() == '\n' || nombres.back() == ' ')) {
                nombres.pop_back();
            }
            texto += "; installed:" + nombres;
        }
        return texto;
    }
    std::string texto = "the Qt platform \"" + plataforma + "\" could not be started";
    if (!p.plataforma.empty()) {
        texto += " (chosen by " + quien + ")";
    }
    texto += "; Qt said:";
    for (const std::string& a : avisosQt) {
        texto += "\n  " + a;
    }
    // Without warnings Qt's last word is the only reason there is; its first line is used, or all
    // of it when it has no line break.
    if (avisosQt.empty()) {
        texto += "\n  " + finQt.substr(0, finQt.find('\n'));
    }
    return texto;
}

TAplicacionQt::TAplicacionQt(std::string programa, std::vector<std::string> opcionesQt)
    : m_programa(std::move(programa)), m_opciones(std::move(opcionesQt)),
      m_pantalla(PantallaPedida(m_opciones)) {
    // The pointers lead into the strings of m_opciones, so that vector must not change afterwards.
    // The initialiser list could already read it for PantallaPedida because m_opciones is declared
    // before m_pantalla.
    for (std::string& s : m_opciones) {
        m_argv.push_back(s.data());
    }
    m_argv.push_back(nullptr);
    m_argc = static_cast<int>(m_opciones.size());
}

TAplicacionQt::~TAplicacionQt() = default;

std::string TAplicacionQt::Falta() const {
    return FaltaPantalla(m_pantalla);
}

void FijarIdioma() {
    std::setlocale(LC_ALL, "");
    // LC_ALL sets the numeric category too, so the "C" override has to come second.
    std::setlocale(LC_NUMERIC, "C");
}

std::unique_ptr<QApplication> TAplicacionQt::Crear() {
    Arranque arranque{m_pantalla, m_programa, {}, nullptr};
    // Set before the handler goes in and cleared only once it is out, because DuranteArranque
    // dereferences the pointer unchecked.
    g_arranque = &arranque;
    arranque.previo = qInstallMessageHandler(DuranteArranque);
    // QApplication keeps a reference to argc and goes on using argv, so both are members rather
    // than locals.
    auto app = std::make_unique<QApplication>(m_argc, m_argv.data());
    // Has to follow the constructor: on Unix QApplication sets the locale from the environment
    // itself and would undo the "C" numbers.
    FijarIdioma();
    qInstallMessageHandler(arranque.previo);
    g_arranque = nullptr;
    for (const Arranque::Retenido& r : arranque.retenidos) {
        const QMessageLogContext ctx(r.archivo.c_str(), r.linea, r.funcion.c_str(), r.categoria.c_str());
        if (arranque.previo != nullptr) {
            arranque.previo(r.tipo, ctx, r.texto);
        }
    }
    return app;
}

std::unique_ptr<QSocketNotifier> SalirConSenales() {
    platform::QuitRequest& quit = platform::QuitRequest::Instance();
    quit.InstallSignalHandlers();
    auto aviso = std::make_unique<QSocketNotifier>(quit.Fd(), QSocketNotifier::Read);
    QSocketNotifier* n = aviso.get();
    // The lambda holds a bare pointer because the caller owns the notifier; the connection ends
    // with the notifier, so n is valid whenever this runs. Left enabled, it would fire again on
    // every pass of the loop.
    QObject::connect(n, &QSocketNotifier::activated, QCoreApplication::instance(), [n] {
        n->setEnabled(false); // the pipe stays readable
        QCoreApplication::quit();
    });
    return aviso;
}

} // namespace plcmon::arranque
