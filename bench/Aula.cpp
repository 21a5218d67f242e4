// The classroom overview under load: a real mosquitto, 30 stations publishing
// a changed I/O image on every poll at 50 polls a second (a child process of
// 30 publishers), and the overview's window offscreen in this process.
// Figures: this process's CPU share and the delay from a station's publish
// ("t" in the image) to the paint that shows it.
//   bench_aula [SECONDS] [STATIONS] [RATE]
#include "Medidas.h"
#include "Modelo.h"
#include "Suscriptor.h"
#include "Ventana.h"
#include "publicacion/Publicador.h"
#include "support/Mosquitto.h"

#include <QApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace plcmon;
using namespace std::chrono_literals;

namespace {

// A broker that queues far more than a default one: 30 stations at full
// rate must not be dropped by the broker before the overview sees them.
pid_t Broker(const std::string& dir, int puerto) {
    const std::string conf = dir + "/mosquitto.conf";
    std::ofstream(conf) << "listener " << puerto << " 127.0.0.1\nallow_anonymous true\npersistence false\n"
                        << "max_queued_messages 100000\n"
                        << (::geteuid() == 0 ? "user root\n" : "");
    const pruebas::TArranque a = pruebas::ArrancarMosquitto(conf, puerto);
    if (!a.fallo.empty()) {
        std::fprintf(stderr, "bench_aula: %s\n", a.fallo.c_str());
        std::exit(1);
    }
    return a.pid;
}

// The child: `estaciones` publishers, each polled `ritmo` times a second with
// a new image every time, until killed.
[[noreturn]] void Publicar(int puerto, int estaciones, int ritmo) {
    std::vector<std::unique_ptr<publicacion::TPublicador>> p;
    for (int s = 0; s < estaciones; ++s) {
        publicacion::TConfigPublicacion c;
        c.host = "127.0.0.1";
        c.puerto = puerto;
        c.estacion = "st" + std::to_string(s + 1);
        p.push_back(std::make_unique<publicacion::TPublicador>(c, "bench", nullptr));
        link::AjustesLinea l;
        l.puerto = "COM2";
        p.back()->Conexion(0, true, l);
    }
    const auto periodo = std::chrono::microseconds(1'000'000 / ritmo);
    auto siguiente = std::chrono::steady_clock::now();
    for (std::uint32_t k = 0;; ++k) {
        for (int s = 0; s < estaciones; ++s) {
            link::TImagenES img;
            const std::uint32_t f = k + std::uint32_t(s) * 7;
            img.SalidaCinta = (f & 1) != 0; // a change on every poll: the worst case
            img.EntradaA0 = (f & 2) != 0;
            img.SalidaCilindroSale = (f & 4) != 0;
            link::RegistroTraza r;
            r.sentido = link::Sentido::Leido;
            r.vuelta = 12;
            p[std::size_t(s)]->Registrar(r);
            p[std::size_t(s)]->FinSondeo(k * 20, true, img, "");
        }
        siguiente += periodo;
        std::this_thread::sleep_until(siguiente);
    }
}

// Runs the event loop until `hecho` or `plazo` ms, without spinning.
void Esperar(const std::function<bool()>& hecho, int plazo) {
    QEventLoop bucle;
    QTimer mirar;
    QObject::connect(&mirar, &QTimer::timeout, [&] {
        if (hecho()) {
            bucle.quit();
        }
    });
    QTimer::singleShot(plazo, &bucle, &QEventLoop::quit);
    mirar.start(20);
    if (!hecho()) {
        bucle.exec();
    }
}

} // namespace

int main(int argc, char** argv) {
    const int segundos = argc > 1 ? std::atoi(argv[1]) : 10;
    const int estaciones = argc > 2 ? std::atoi(argv[2]) : 30;
    const int ritmo = argc > 3 ? std::atoi(argv[3]) : 50;

    const char* tmpdir = std::getenv("TMPDIR");
    std::string plantilla =
        std::string(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp") + "/plcmon-bench-aula-XXXXXX";
    const std::string dir = ::mkdtemp(plantilla.data());
    const int puerto = pruebas::PuertoLibre();
    const pid_t broker = Broker(dir, puerto);

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    qputenv("QT_FONT_DPI", "96");
    QApplication app(argc, argv);

    publicacion::TConfigPublicacion c;
    c.host = "127.0.0.1";
    c.puerto = puerto;
    aula::TSuscriptor suscriptor(c);
    aula::TVentanaAula ventana(suscriptor.Buzon(), nullptr);
    ventana.resize(1000, 1300); // every tile on screen
    ventana.show();
    Esperar([&] { return suscriptor.EstadoConexion() == aula::TSuscriptor::Estado::Conectado; }, 10000);
    Esperar([] { return false; }, 300); // the subscription on its way

    const std::int64_t nacido = bench::MonotonicNs();
    const pid_t publicador = ::fork();
    if (publicador == 0) {
        Publicar(puerto, estaciones, ritmo);
    }

    // The delay of each image that reached the screen: a paint shows the
    // newest image of every tile it covers.
    std::vector<double> retrasos;
    std::vector<std::int64_t> mostrado(std::size_t(estaciones) + 8, 0);
    bool midiendo = false;
    std::int64_t pinturas = 0;
    QObject::connect(ventana.Vista(), &aula::TVistaAula::Pintada, [&] {
        if (!midiendo) {
            return;
        }
        ++pinturas;
        const std::int64_t ahora = QDateTime::currentMSecsSinceEpoch();
        const aula::TModeloAula& m = ventana.Modelo();
        for (int i = 0; i < m.Cuenta() && std::size_t(i) < mostrado.size(); ++i) {
            const aula::TEstacionAula& e = m.En(i);
            if (e.hayImagen && e.tImagen != mostrado[std::size_t(i)]) {
                mostrado[std::size_t(i)] = e.tImagen;
                retrasos.push_back(double(ahora - e.tImagen));
            }
        }
    });

    // Warm-up: every station on screen.
    Esperar([&] { return ventana.Modelo().Cuenta() >= estaciones; }, 10000);
    Esperar([] { return false; }, 1000);

    std::uint64_t imagenes0 = 0;
    for (int i = 0; i < ventana.Modelo().Cuenta(); ++i) {
        imagenes0 += ventana.Modelo().En(i).cambios;
    }
    midiendo = true;
    const std::int64_t cpu0 = bench::ProcessCpuNs();
    const std::int64_t t0 = bench::MonotonicNs();
    QTimer::singleShot(segundos * 1000, &app, &QApplication::quit);
    QApplication::exec();
    const std::int64_t cpu = bench::ProcessCpuNs() - cpu0;
    const std::int64_t pared = bench::MonotonicNs() - t0;
    midiendo = false;
    std::uint64_t imagenes = 0;
    for (int i = 0; i < ventana.Modelo().Cuenta(); ++i) {
        imagenes += ventana.Modelo().En(i).cambios;
    }

    ::kill(publicador, SIGKILL);
    const double vidaPub = double(bench::MonotonicNs() - nacido) / 1e9;
    rusage uso{};
    ::wait4(publicador, nullptr, 0, &uso);
    pruebas::PararProceso(broker);
    std::remove((dir + "/mosquitto.conf").c_str());
    ::rmdir(dir.c_str());

    const double s = double(pared) / 1e9;
    bench::Resultado("aula.estaciones", ventana.Modelo().Cuenta());
    bench::Resultado("aula.mensajes_s", double(imagenes - imagenes0) / s);
    bench::Resultado("aula.pinturas_s", double(pinturas) / s);
    bench::Resultado("aula.cpu_pct", 100.0 * double(cpu) / double(pared));
    // The publishers' share per station, over their whole life.
    const double cpuPub = double(uso.ru_utime.tv_sec + uso.ru_stime.tv_sec) +
                          double(uso.ru_utime.tv_usec + uso.ru_stime.tv_usec) / 1e6;
    bench::Resultado("aula.publicador_cpu_pct_estacion", 100.0 * cpuPub / vidaPub / estaciones);
    bench::Resultado("aula.retraso_mediana_ms", bench::Cuantil(retrasos, 0.5));
    bench::Resultado("aula.retraso_p95_ms", bench::Cuantil(retrasos, 0.95));
    bench::Resultado("aula.retraso_max_ms", bench::Cuantil(retrasos, 1.0));
    return 0;
}
