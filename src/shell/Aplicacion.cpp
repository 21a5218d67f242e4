#include "shell/Aplicacion.h"

#include "arranque/Pantalla.h"

#include "diagnostico/Grabador.h"
#include "diagnostico/Reproduccion.h"
#include "link/Enlace.h"
#include "link/Eventos.h"
#include "platform/Clock.h"
#include "platform/Exception.h"
#include "platform/PortMap.h"
#include "platform/QuitRequest.h"
#include "platform/TextoSeguro.h"
#include "platform/TtyDriver.h"
#include "publicacion/Publicador.h"
#include "shell/ArchivoTraza.h"
#include "shell/Form1.h"
#include "shell/Form2.h"
#include "shell/Form3.h"
#include "shell/Form4.h"
#include "shell/Fuentes.h"
#include "shell/LineaOrdenes.h"
#include "shell/Puesto.h"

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

void EscribirInicio(TArchivoTraza& traza, const TOpciones& op) {
    std::string texto = std::string("plcmon ") + PLCMON_VERSION;
    for (const std::string& p : op.puertos) {
        texto += ", " + p;
    }
    traza.Linea(link::FormatearNota(platform::SystemClock().Now(), "==", texto));
}

} // namespace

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
    // Applied over the remembered devices once the settings are read.
    std::vector<platform::PortOption> puertos;
    try {
        op = AnalizarOrdenes(std::vector<std::string>(argv, argv + argc));
        for (const std::string& valor : op.puertos) {
            puertos.push_back(platform::ParsePortOption(valor));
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

    auto traza = std::make_unique<TArchivoTraza>();
    if (op.traza) {
        if (!traza->Abrir(op.archivoTraza)) {
            std::cerr << programa << ": " << traza->Error() << "\n";
            return 1;
        }
        EscribirInicio(*traza, op);
    }

    // A recording to play is read through once before any window exists, so
    // a bad file ends here with its name and line; it then plays from the file.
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
                std::move(config), PLCMON_VERSION, [traza = traza.get()](const std::string& linea) {
                    if (traza->Activa()) {
                        traza->Linea(link::FormatearNota(platform::SystemClock().Now(), "..", linea));
                    }
                });
        } catch (const publicacion::EConfigPublicacion& e) {
            // Its messages may name --mqtt-ca's or --mqtt-password-file's file: quoted safely.
            std::cerr << programa << ": --publish: " << TextoSeguro(e.what()) << "\n";
            return 2; // a configuration that can never connect: a usage error
        } catch (const std::exception& e) {
            std::cerr << programa << ": --publish: " << TextoSeguro(e.what()) << "\n";
            return 1;
        }
    }
    std::unique_ptr<diagnostico::TGrabador> grabador;
    if (!op.archivoGrabacion.empty()) {
        try {
            grabador = diagnostico::TGrabador::EnArchivo(op.archivoGrabacion, platform::SystemClock().Now());
        } catch (const Exception& e) {
            // The system's reason once, whether or not the message already says it.
            const bool dicho = e.Detail().empty() || e.Message().find(e.Detail()) != std::string::npos;
            std::cerr << programa << ": " << e.Message() << (dicho ? "" : " (" + e.Detail() + ")") << "\n";
            return 1;
        }
    }

    // The forms are laid out in pixels at 96 dpi.
    if (qEnvironmentVariableIsEmpty("QT_FONT_DPI")) {
        qputenv("QT_FONT_DPI", "96");
    }
    const std::vector<std::string> restantes = op.restantes;
    arranque::TAplicacionQt aplicacion(programa, restantes);
    if (const std::string falta = aplicacion.Falta(); !falta.empty()) {
        std::cerr << programa << ": " << falta << "\n";
        return 1;
    }
    const std::unique_ptr<QApplication> app = aplicacion.Crear();

    QApplication::setApplicationName(QStringLiteral("plcmon"));
    QGuiApplication::setDesktopFileName(QStringLiteral("plcmon")); // docks match the window to its entry
    QApplication::setApplicationVersion(QStringLiteral(PLCMON_VERSION));
    const bool estiloElegido = qEnvironmentVariableIsSet("QT_STYLE_OVERRIDE") ||
                               std::any_of(restantes.begin(), restantes.end(), [](const std::string& s) {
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
    const std::unique_ptr<QSocketNotifier> aviso = arranque::SalirConSenales();

    // The station owns the port, the link thread and every listener of the
    // link's events; the window only shows. The station outlives the window.
    TArchivoTraza& archivoTraza = *traza;
    std::unique_ptr<TPuesto> puesto;
    std::unique_ptr<TForm1> form1;
    std::unique_ptr<TForm2> form2;
    std::unique_ptr<TForm3> form3;
    std::unique_ptr<TForm4> form4;
    try {
        puesto = std::make_unique<TPuesto>(platform::DefaultDriver());
        puesto->SetTraza(std::move(traza));
        puesto->SetGrabador(std::move(grabador));
        puesto->SetPublicador(std::move(publicador));
        puesto->SetPuertos(&platform::DefaultTtyDriver().Ports());
        form1 = std::make_unique<TForm1>(*puesto);
        form2 = std::make_unique<TForm2>();
        form3 = std::make_unique<TForm3>();
        form4 = std::make_unique<TForm4>();
        form1->SetDialogos(form2.get(), form3.get(), form4.get());
        // A disk that fills ends a recording (--record's or the diagnostics
        // window's); the user hears of it once, in a box and the trace,
        // while polling goes on.
        diagnostico::TGrabador::SetAvisoComun([ventana = form1.get()](const std::string& mensaje,
                                                                      const std::string&) {
            QMetaObject::invokeMethod(
                ventana,
                [ventana, mensaje] {
                    ventana->Guardia().Ejecutar([&mensaje] {
                        throw Exception(mensaje,
                                        "La grabación acaba en su última línea completa; el sondeo sigue.");
                    });
                },
                Qt::QueuedConnection);
        });
        form1->RecordarAjustes(puertos);
        if (reproduccion) {
            form1->Reproducir(std::move(*reproduccion), QString::fromStdString(op.archivoReproduccion.substr(
                                                            op.archivoReproduccion.rfind('/') + 1)));
        }
    } catch (const std::exception& e) {
        diagnostico::TGrabador::SetAvisoComun(nullptr);
        archivoTraza.Linea(std::string("ERROR ") + e.what());
        QMessageBox::critical(nullptr, QStringLiteral("plcmon"), QString::fromUtf8(e.what()));
        return 1;
    }
    form1->show();
    int codigo = QApplication::exec();
    diagnostico::TGrabador::SetAvisoComun(nullptr); // the window goes
    form1.reset();
    // The port closes, restoring the device's settings; the recording ends.
    if (const std::string error = puesto->Terminar(); !error.empty()) {
        // A recording that failed is a run that did not do what it was asked.
        std::cerr << programa << ": " << error << "\n";
        codigo = codigo != 0 ? codigo : 1;
    }
    return codigo;
}

} // namespace plcmon::shell
