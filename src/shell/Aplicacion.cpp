#include "shell/Aplicacion.h"

#include "diagnostico/Grabador.h"
#include "diagnostico/Reproduccion.h"
#include "link/Enlace.h"
#include "publicacion/Publicador.h"
#include "platform/Exception.h"
#include "platform/Clock.h"
#include "platform/PortMap.h"
#include "platform/QuitRequest.h"
#include "platform/TtyDriver.h"
#include "shell/Form1.h"
#include "shell/Form2.h"
#include "shell/Form3.h"
#include "shell/Form4.h"
#include "shell/Fuentes.h"
#include "shell/LineaOrdenes.h"
#include "shell/Traza.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QStyleFactory>
#include <QTranslator>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace plcmon::shell {

namespace {

// A descriptor 0, 1 or 2 that the caller left closed would be handed to the
// next open(): the trace file, or worse the serial device, would then get
// Qt's warnings. /dev/null takes its place.
void AsegurarDescriptoresEstandar() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            const int nulo = ::open("/dev/null", O_RDWR);
            if (nulo >= 0 && nulo != fd) {
                ::close(nulo); // cannot happen: the lowest free number is fd
            }
        }
    }
}

std::string Entorno(const char* nombre) {
    const char* valor = std::getenv(nombre);
    return valor != nullptr ? valor : "";
}

bool Contiene(const std::string& texto, const char* parte) { return texto.find(parte) != std::string::npos; }

const char* const kSinPantalla = "; to run without a screen, set QT_QPA_PLATFORM=offscreen";

// Qt ends a program whose platform will not start with qFatal, that is an
// abort and a core dump. While the QApplication is being built, what Qt says
// is held back; its fatal word turns into a plain message and exit code 1.
struct Arranque {
    TPantalla pantalla;
    std::string programa;
    struct Retenido {
        QtMsgType tipo;
        std::string archivo, funcion, categoria;
        int linea;
        QString texto;
    };
    std::vector<Retenido> retenidos;
    QtMessageHandler previo = nullptr;
};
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
        std::fflush(nullptr);
        std::_Exit(1); // no port is open yet; Qt is half built, so no destructor may run
    }
    a.retenidos.push_back({tipo, ctx.file != nullptr ? ctx.file : "", ctx.function != nullptr ? ctx.function : "",
                           ctx.category != nullptr ? ctx.category : "", ctx.line, texto});
}

// Qt's options are only told apart from their values here: "-platform X",
// "--platform X" or "-platform=X".
std::string ValorQt(const std::vector<std::string>& opciones, std::string_view nombre, bool& dado) {
    std::string valor;
    for (std::size_t i = 1; i < opciones.size(); ++i) {
        std::string_view o = opciones[i];
        if (o.rfind("--", 0) == 0) {
            o.remove_prefix(1);
        }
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

void EscribirInicio(TTraza& traza, const TOpciones& op) {
    std::string stamp = std::to_string(platform::SystemClock().Now());
    std::string linea = std::string(stamp.size() < 10 ? 10 - stamp.size() : 0, ' ') + stamp + " == plcmon " +
                        PLCMON_VERSION;
    for (const std::string& p : op.puertos) {
        linea += ", " + p;
    }
    traza.Linea(linea);
}

} // namespace

TPantalla PantallaPedida(const std::vector<std::string>& opcionesQt) {
    TPantalla p;
    p.plataforma = ValorQt(opcionesQt, "platform", p.plataformaPorArgumento);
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
    if (!p.plataforma.empty() || !p.display.empty() || !p.waylandDisplay.empty()) {
        return {};
    }
    return std::string("no display could be opened: neither DISPLAY nor WAYLAND_DISPLAY is set, and "
                       "QT_QPA_PLATFORM chooses no platform") +
           kSinPantalla;
}

std::string TextoFalloPlataforma(const TPantalla& p, const std::vector<std::string>& avisosQt,
                                 const std::string& finQt) {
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
            while (!nombres.empty() && (nombres.back() == '.' || nombres.back() == '\n' || nombres.back() == ' ')) {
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
    if (avisosQt.empty()) {
        texto += "\n  " + finQt.substr(0, finQt.find('\n'));
    }
    return texto;
}

void AjustarAplicacion(bool estiloElegido) {
    if (!estiloElegido) {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    }
    QApplication::setFont(FuenteSistema(), "QMenuBar");
    QApplication::setFont(FuenteSistema(), "QMenu");
}

int Ejecutar(int argc, char** argv) {
    AsegurarDescriptoresEstandar();
    // A closed pipe on the trace or on standard error is a failed write,
    // not the end of the program (and of the port's settings with it).
    platform::QuitRequest::IgnoreBrokenPipe();

    std::string programa = argc > 0 ? argv[0] : "plcmon";
    programa = programa.substr(programa.rfind('/') + 1); // usage names the program, not its path
    TOpciones op;
    try {
        op = AnalizarOrdenes(std::vector<std::string>(argv, argv + argc));
        for (const std::string& valor : op.puertos) {
            platform::DefaultTtyDriver().Ports().Apply(platform::ParsePortOption(valor));
        }
    } catch (const TErrorOrdenes& e) {
        std::cerr << programa << ": " << e.mensaje << "\n\n" << TextoUso(programa);
        return 2;
    } catch (const std::exception& e) {
        std::cerr << programa << ": " << e.what() << "\n\n" << TextoUso(programa);
        return 2;
    }
    if (op.ayuda) {
        std::cout << TextoUso(programa) << std::flush;
        return 0;
    }
    if (op.version) {
        std::cout << TextoVersion() << std::flush;
        return 0;
    }

    TTraza traza;
    if (op.traza) {
        if (!traza.Abrir(op.archivoTraza)) {
            std::cerr << programa << ": " << traza.Error() << "\n";
            return 1;
        }
        EscribirInicio(traza, op);
    }

    // A recording to play is read whole before any window exists, so a bad
    // file ends here with its name and line.
    std::optional<diagnostico::TFuenteReproduccion> reproduccion;
    if (!op.archivoReproduccion.empty()) {
        try {
            reproduccion.emplace(diagnostico::TFuenteReproduccion::DeArchivo(op.archivoReproduccion));
        } catch (const std::exception& e) {
            std::cerr << programa << ": " << e.what() << "\n";
            return 2;
        }
    }
    // The broker's publisher runs on its own thread from here on; a broker
    // that is down only costs trace lines.
    std::unique_ptr<publicacion::TPublicador> publicador;
    if (op.publicar) {
        try {
            publicacion::TConfigPublicacion config = op.urlMqtt;
            config.archivoCA = op.archivoCaMqtt;
            publicacion::CargarContrasena(config, op.archivoClaveMqtt);
            publicador = std::make_unique<publicacion::TPublicador>(
                std::move(config), PLCMON_VERSION, [&traza](const std::string& linea) {
                    if (traza.Activa()) {
                        char sello[16];
                        std::snprintf(sello, sizeof sello, "%10u", static_cast<unsigned>(platform::SystemClock().Now()));
                        traza.Linea(std::string(sello) + " .. " + linea); // a note, not a frame nor a failure
                    }
                });
        } catch (const publicacion::EConfigPublicacion& e) {
            std::cerr << programa << ": --publish: " << e.what() << "\n";
            return 2; // a configuration that can never connect: a usage error
        } catch (const std::exception& e) {
            std::cerr << programa << ": --publish: " << e.what() << "\n";
            return 1;
        }
    }
    std::unique_ptr<diagnostico::TGrabador> grabador;
    if (!op.archivoGrabacion.empty()) {
        try {
            grabador = diagnostico::TGrabador::EnArchivo(op.archivoGrabacion, platform::SystemClock().Now());
        } catch (const Exception& e) {
            std::cerr << programa << ": " << e.Message() << (e.Detail().empty() ? "" : " (" + e.Detail() + ")")
                      << "\n";
            return 1;
        }
    }

    // The forms are laid out in pixels at 96 dpi.
    if (qEnvironmentVariableIsEmpty("QT_FONT_DPI")) {
        qputenv("QT_FONT_DPI", "96");
    }
    std::vector<std::string> restantes = op.restantes;
    Arranque arranque{PantallaPedida(restantes), programa, {}, nullptr};
    if (const std::string falta = FaltaPantalla(arranque.pantalla); !falta.empty()) {
        std::cerr << programa << ": " << falta << "\n";
        return 1;
    }
    std::vector<char*> qtArgv;
    for (std::string& s : restantes) {
        qtArgv.push_back(s.data());
    }
    qtArgv.push_back(nullptr);
    int qtArgc = int(restantes.size());
    g_arranque = &arranque;
    arranque.previo = qInstallMessageHandler(DuranteArranque);
    QApplication app(qtArgc, qtArgv.data());
    qInstallMessageHandler(arranque.previo);
    g_arranque = nullptr;
    for (const Arranque::Retenido& r : arranque.retenidos) {
        const QMessageLogContext ctx(r.archivo.c_str(), r.linea, r.funcion.c_str(), r.categoria.c_str());
        if (arranque.previo != nullptr) {
            arranque.previo(r.tipo, ctx, r.texto);
        }
    }

    QApplication::setApplicationName(QStringLiteral("plcmon"));
    QGuiApplication::setDesktopFileName(QStringLiteral("plcmon")); // docks match the window to its entry
    QApplication::setApplicationVersion(QStringLiteral(PLCMON_VERSION));
    const bool estiloElegido = qEnvironmentVariableIsSet("QT_STYLE_OVERRIDE") ||
                               std::any_of(restantes.begin(), restantes.end(),
                                           [](const std::string& s) {
                                               return s == "-style" || s == "--style" || s.rfind("-style=", 0) == 0 ||
                                                      s.rfind("--style=", 0) == 0;
                                           });
    AjustarAplicacion(estiloElegido);
    // The program speaks Spanish: Qt's standard buttons read "Aceptar".
    QTranslator qtEs;
    if (qtEs.load(QStringLiteral("qtbase_es"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(&qtEs);
    }

    // Ctrl+C, SIGTERM and SIGHUP end the loop (and any serial wait at once).
    platform::QuitRequest& quit = platform::QuitRequest::Instance();
    quit.InstallSignalHandlers();
    QSocketNotifier aviso(quit.Fd(), QSocketNotifier::Read);
    QObject::connect(&aviso, &QSocketNotifier::activated, &app, [&aviso] {
        aviso.setEnabled(false); // the pipe stays readable
        QApplication::quit();
    });

    std::unique_ptr<TForm1> form1;
    std::unique_ptr<TForm2> form2;
    std::unique_ptr<TForm3> form3;
    std::unique_ptr<TForm4> form4;
    try {
        form1 = std::make_unique<TForm1>(platform::DefaultDriver());
        form2 = std::make_unique<TForm2>();
        form3 = std::make_unique<TForm3>();
        form4 = std::make_unique<TForm4>();
        form1->SetDialogos(form2.get(), form3.get(), form4.get());
        if (traza.Activa()) {
            form1->Eventos().Anadir(&traza); // frames from the link thread, failures from the guard
        }
        if (grabador) {
            form1->Eventos().Anadir(grabador.get());
        }
        if (publicador) {
            form1->Eventos().Anadir(publicador.get());
        }
        form1->RecordarAjustes();
        if (reproduccion) {
            form1->Reproducir(std::move(*reproduccion),
                              QString::fromStdString(op.archivoReproduccion.substr(op.archivoReproduccion.rfind('/') + 1)));
        }
    } catch (const std::exception& e) {
        traza.Linea(std::string("ERROR ") + e.what());
        QMessageBox::critical(nullptr, QStringLiteral("plcmon"), QString::fromUtf8(e.what()));
        return 1;
    }
    form1->show();
    const int codigo = QApplication::exec();
    form1.reset(); // closes the port, restoring the device's settings
    if (grabador) {
        grabador->Terminar(platform::SystemClock().Now());
    }
    if (publicador) {
        publicador->Detener(); // "en_linea": false, then the broker is let go
    }
    return codigo;
}

} // namespace plcmon::shell
