// plcmon-aula: the teacher's overview of every station on a broker.
#include "Suscriptor.h"
#include "Ventana.h"
#include "arranque/Argumentos.h"
#include "arranque/Pantalla.h"
#include "platform/TextoSeguro.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QStyleFactory>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace plcmon;

namespace {

// Turns the command line into a broker configuration, then runs the window on a live subscription.
// Analizar only sorts the arguments; main checks the URL, CA file and password before it touches
// Qt, so those errors need no display. Next come the application, the subscriber and the window,
// in that order, because each uses the ones before it. The window reads the subscriber's mailbox
// and asks for the connection's state through a callback. Bad usage or a rejected configuration
// ends with 2, a missing display with 1.
std::string Uso(const std::string& programa) {
    return "Usage: " + programa +
           " [--group GROUP] [--mqtt-ca FILE] [--mqtt-password-file FILE] [--help] [--version] URL\n"
           "\n"
           "Shows every station that plcmon publishes on an MQTT broker, one tile each.\n"
           "\n"
           "  URL                    mqtt://[USER@]HOST[:PORT], or mqtts://... for TLS\n"
           "  --group GROUP          show the stations of GROUP (those that publish to\n"
           "                         mqtt://HOST/GROUP/STATION) at first; the window\n"
           "                         chooses any group, or all\n"
           "  --mqtt-ca FILE         trust the broker's certificate authority in FILE (mqtts://)\n"
           "  --mqtt-password-file FILE\n"
           "                         the broker's password for USER is the first line of FILE;\n"
           "                         else it is read from the environment variable\n"
           "                         PLCMON_MQTT_PASSWORD, never from the command line\n"
           "  --help                 show this help and exit\n"
           "  --version              show the version and exit\n"
           "\n"
           "Qt's own options (-platform, -style, ...) are accepted too.\n"
           "Exit status: 0 when the window is closed, 1 when no display can be opened,\n"
           "2 for bad usage.\n";
}

// The scheme is read case-blind, as the URL parser does.
bool EsUrl(const std::string& a) {
    std::string inicio = a.substr(0, 8);
    for (char& c : inicio) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return inicio.starts_with("mqtt://") || inicio.starts_with("mqtts://");
}

struct TOrdenes {
    std::string url, ca, archivoContrasena, grupo;
    std::vector<std::string> qt; // the program's name first
    bool ayuda = false, version = false;
};

// Throws arranque::TErrorOrdenes with the reason for bad usage.
TOrdenes Analizar(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    TOrdenes o;
    o.qt.emplace_back(argc > 0 ? argv[0] : "plcmon-aula");
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            // Only noted, so the rest of the line is still checked: a wrong option after --help
            // gives the usage error, not the help.
            o.ayuda = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a == "--group" || a.starts_with("--group=")) {
            if (a == "--group" && i + 1 >= args.size()) {
                throw arranque::TErrorOrdenes{"--group needs a group name"};
            }
            // The separate form takes the next argument and moves i past it, which the check above
            // made sure exists. The joined form drops the 8 characters of \"--group=\", so
            // \"--group=lab1\" gives \"lab1\".
            o.grupo = a == "--group" ? args[++i] : a.substr(8);
            if (!publicacion::NombreEstacionValido(o.grupo)) {
                throw arranque::TErrorOrdenes{"--group: a group is 1 to 64 letters, digits, '-' and '_'"};
            }
        } else if (arranque::OpcionArchivo(args, i, "--mqtt-ca", o.ca) ||
                   arranque::OpcionArchivo(args, i, "--mqtt-password-file", o.archivoContrasena) ||
                   arranque::OpcionQt(args, i, o.qt)) {
        } else if (EsUrl(a)) {
            if (!o.url.empty()) {
                throw arranque::TErrorOrdenes{"one broker only"};
            }
            o.url = a;
        } else if (a.starts_with("-")) {
            throw arranque::TErrorOrdenes{"unknown option: " + TextoSeguro(a)};
        } else {
            throw arranque::TErrorOrdenes{"unexpected argument: " + TextoSeguro(a)};
        }
    }
    if (!o.ayuda && !o.version && o.url.empty()) {
        throw arranque::TErrorOrdenes{"no broker given"};
    }
    return o;
}

} // namespace

int main(int argc, char** argv) {
    std::string programa = argc > 0 ? argv[0] : "plcmon-aula";
    // Without a slash rfind returns npos, and npos + 1 wraps to 0, so the whole name stays;
    // \"/usr/bin/plcmon-aula\" becomes \"plcmon-aula\".
    programa = programa.substr(programa.rfind('/') + 1);
    TOrdenes ordenes;
    try {
        ordenes = Analizar(argc, argv);
    } catch (const arranque::TErrorOrdenes& e) {
        std::fprintf(stderr, "%s: %s\n\n%s", programa.c_str(), e.mensaje.c_str(), Uso(programa).c_str());
        return 2;
    }
    if (ordenes.ayuda) {
        std::fputs(Uso(programa).c_str(), stdout);
        return 0;
    }
    if (ordenes.version) {
        std::printf("plcmon-aula %s\n", PLCMON_VERSION);
        return 0;
    }
    const std::string& url = ordenes.url;
    const std::string& ca = ordenes.ca;
    const std::string& archivoContrasena = ordenes.archivoContrasena;
    publicacion::TConfigPublicacion config;
    try {
        config = publicacion::AnalizarUrlBroker(url);
        config.archivoCA = ca;
        // Must follow the URL's analysis, which fills in config.tls. A CA file given for a plain
        // connection is refused instead of being silently ignored.
        if (!ca.empty() && !config.tls) {
            throw publicacion::EConfigPublicacion("--mqtt-ca is for an mqtts:// broker");
        }
        // Before any window: a usage error is told even without a display.
        if (!ca.empty() && !std::ifstream(ca)) {
            // The stream is opened just to see that the file can be read; its contents are not
            // looked at here.
            throw publicacion::EConfigPublicacion("cannot read the CA file " + TextoSeguro(ca));
        }
        publicacion::CargarContrasena(config, archivoContrasena);
    } catch (const publicacion::EConfigPublicacion& e) {
        // Its messages may name a file option's file: quoted safely.
        std::fprintf(stderr, "%s: %s\n", programa.c_str(), TextoSeguro(e.what()).c_str());
        return 2;
    }

    // Qt reads this variable as it starts, so it must be set before the application is created. At
    // a fixed 96 DPI, point sizes give the same pixels on any display, in keeping with tiles
    // measured in pixels. A value the user has set wins.
    if (qEnvironmentVariableIsEmpty("QT_FONT_DPI")) {
        qputenv("QT_FONT_DPI", "96");
    }
    arranque::TAplicacionQt aplicacion(programa, ordenes.qt);
    if (const std::string falta = aplicacion.Falta(); !falta.empty()) {
        std::fprintf(stderr, "%s: %s\n", programa.c_str(), falta.c_str());
        return 1;
    }
    const std::unique_ptr<QApplication> app = aplicacion.Crear();
    // Needs the application first, as a QSocketNotifier works through the thread's event
    // dispatcher, and must be held until exec returns, since destroying it ends its notifications.
    const std::unique_ptr<QSocketNotifier> aviso = arranque::SalirConSenales();
    QApplication::setApplicationName(QStringLiteral("plcmon-aula"));
    QGuiApplication::setDesktopFileName(QStringLiteral("plcmon-aula")); // docks match the window to its entry
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    std::unique_ptr<aula::TSuscriptor> suscriptor;
    try {
        suscriptor = std::make_unique<aula::TSuscriptor>(config);
    } catch (const publicacion::EConfigPublicacion& e) {
        std::fprintf(stderr, "%s: %s\n", programa.c_str(), e.what());
        return 2;
    }
    // The callbacks keep this plain pointer. It stays valid because the window that holds them is
    // declared after the subscriber and so is destroyed before it.
    aula::TSuscriptor* s = suscriptor.get();
    auto texto = [s] {
        const QString destino = QString::fromStdString(s->Destino());
        switch (s->EstadoConexion()) {
        case aula::TSuscriptor::Estado::Conectado:
            return QStringLiteral("Conectado a %1").arg(destino);
        case aula::TSuscriptor::Estado::Conectando:
            return QStringLiteral("Conectando a %1…").arg(destino);
        case aula::TSuscriptor::Estado::Caido:
            break;
        }
        // Both texts go into one arg call, which replaces the markers in a single pass: a \"%2\"
        // inside the destination is not taken for a marker.
        return QStringLiteral("Sin conexión con %1: %2")
            .arg(destino, QString::fromStdString(s->UltimoError()));
    };
    aula::TVentanaAula ventana(
        s->Buzon(),
        [s, texto] {
            // Conectando counts as not connected, so the states shown are treated as merely the
            // last known until the connection is up.
            return aula::TEstadoBroker{texto(), s->EstadoConexion() == aula::TSuscriptor::Estado::Conectado,
                                       s->Conexiones()};
        },
        QString::fromStdString(ordenes.grupo));
    ventana.show();
    const int rc = QApplication::exec();
    // The locals go in reverse order: window, subscriber, then application, as widgets must not
    // outlive the QApplication.
    return rc;
}
