// plcmon-aula: the teacher's overview of every station on a broker.
#include "Suscriptor.h"
#include "Ventana.h"

#include <QApplication>
#include <QStyleFactory>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

using namespace plcmon;

namespace {

void Uso(std::FILE* f, const char* programa) {
    std::fprintf(f,
                 "usage: %s [--mqtt-ca FILE] [--mqtt-password-file FILE] mqtt://[USER@]HOST[:PORT]\n"
                 "       (mqtts:// for TLS; the password comes from PLCMON_MQTT_PASSWORD or the file)\n",
                 programa);
}

} // namespace

int main(int argc, char** argv) {
    std::string url;
    std::string ca;
    std::string archivoContrasena;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            Uso(stdout, argv[0]);
            return 0;
        }
        if (a == "--version") {
            std::printf("plcmon-aula %s\n", PLCMON_VERSION);
            return 0;
        }
        if ((a == "--mqtt-ca" || a == "--mqtt-password-file") && i + 1 < argc) {
            (a == "--mqtt-ca" ? ca : archivoContrasena) = argv[++i];
        } else if (a.starts_with("mqtt://") || a.starts_with("mqtts://")) {
            url = a;
        } else if (a.starts_with("-")) {
            // Qt's own options (-platform, -style ...) pass through.
            if (i + 1 < argc && (a == "-platform" || a == "-style" || a == "-display")) {
                ++i;
            }
        } else {
            std::fprintf(stderr, "%s: unexpected argument: %s\n", argv[0], a.c_str());
            Uso(stderr, argv[0]);
            return 2;
        }
    }
    if (url.empty()) {
        Uso(stderr, argv[0]);
        return 2;
    }
    publicacion::TConfigPublicacion config;
    try {
        config = publicacion::AnalizarUrlBroker(url);
        config.archivoCA = ca;
        if (!ca.empty() && !std::ifstream(ca)) {
            throw publicacion::EConfigPublicacion("cannot read the CA file " + ca);
        }
        publicacion::CargarContrasena(config, archivoContrasena);
    } catch (const publicacion::EConfigPublicacion& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 2;
    }

    if (qEnvironmentVariableIsEmpty("QT_FONT_DPI")) {
        qputenv("QT_FONT_DPI", "96");
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("plcmon-aula"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    std::unique_ptr<aula::TSuscriptor> suscriptor;
    try {
        suscriptor = std::make_unique<aula::TSuscriptor>(config);
    } catch (const publicacion::EConfigPublicacion& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 2;
    }
    aula::TSuscriptor* s = suscriptor.get();
    aula::TVentanaAula ventana(s->Buzon(), [s] {
        const QString destino = QString::fromStdString(s->Destino());
        switch (s->EstadoConexion()) {
        case aula::TSuscriptor::Estado::Conectado:
            return QStringLiteral("Conectado a %1").arg(destino);
        case aula::TSuscriptor::Estado::Conectando:
            return QStringLiteral("Conectando a %1…").arg(destino);
        case aula::TSuscriptor::Estado::Caido:
            break;
        }
        return QStringLiteral("Sin conexión con %1: %2")
            .arg(destino, QString::fromStdString(s->UltimoError()));
    });
    ventana.show();
    const int rc = QApplication::exec();
    return rc;
}
