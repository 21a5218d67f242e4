#include "shell/Aplicacion.h"

#include "link/Enlace.h"
#include "platform/PortMap.h"
#include "platform/QuitRequest.h"
#include "platform/TtyDriver.h"
#include "shell/Form1.h"
#include "shell/Form2.h"
#include "shell/Form3.h"
#include "shell/Form4.h"
#include "shell/LineaOrdenes.h"
#include "shell/Traza.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QStyleFactory>
#include <QTranslator>

#include <iostream>
#include <memory>

namespace plcmon::shell {

int Ejecutar(int argc, char** argv) {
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
        std::cout << TextoUso(programa);
        return 0;
    }
    if (op.version) {
        std::cout << TextoVersion();
        return 0;
    }

    TTraza traza;
    if (op.traza && !traza.Abrir(op.archivoTraza)) {
        std::cerr << programa << ": cannot write the trace to " << op.archivoTraza << "\n";
        return 1;
    }

    // The forms are laid out in pixels at 96 dpi.
    if (qEnvironmentVariableIsEmpty("QT_FONT_DPI")) {
        qputenv("QT_FONT_DPI", "96");
    }
    std::vector<std::string> restantes = op.restantes;
    std::vector<char*> qtArgv;
    for (std::string& s : restantes) {
        qtArgv.push_back(s.data());
    }
    qtArgv.push_back(nullptr);
    int qtArgc = int(restantes.size());
    QApplication app(qtArgc, qtArgv.data());
    QApplication::setApplicationName(QStringLiteral("plcmon"));
    QApplication::setApplicationVersion(QStringLiteral(PLCMON_VERSION));
    const bool estiloElegido = qEnvironmentVariableIsSet("QT_STYLE_OVERRIDE") ||
                               std::any_of(restantes.begin(), restantes.end(),
                                           [](const std::string& s) {
                                               return s == "-style" || s == "--style" || s.rfind("-style=", 0) == 0 ||
                                                      s.rfind("--style=", 0) == 0;
                                           });
    if (!estiloElegido) {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    }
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
            form1->Guardia().SetTraza(&traza);
            form1->Enlace().SetTraza(&traza);
        }
    } catch (const std::exception& e) {
        traza.Linea(std::string("ERROR ") + e.what());
        QMessageBox::critical(nullptr, QStringLiteral("plcmon"), QString::fromUtf8(e.what()));
        return 1;
    }
    form1->show();
    const int codigo = QApplication::exec();
    form1.reset(); // closes the port, restoring the device's settings
    return codigo;
}

} // namespace plcmon::shell
