// The classroom overview under load: a real mosquitto, N stations publishing
// exactly plcmon's messages (a child process of N publishers), and the
// overview's window in this process: on the display QT_QPA_PLATFORM and
// DISPLAY name (bench/run: xcb on an Xvfb of its own, so that every frame
// is copied to an X server as on a teacher's screen), offscreen without.
//   bench_aula medir SECONDS STATIONS real|peor
//       real: a station's real rate, an image change every 11 polls of 50
//       a second (~4.5 a second) and its summary every second; peor: a
//       changed image on every poll, 50 a second (the worst case).
//       Figures: the overview's CPU share, the broker's beside it, RSS with
//       every station's history full, and the delay from the publish of a
//       held change (EntradaMarcha turned on and held 220 or 300 ms)
//       to the first frame that shows it.
//   bench_aula publicar PORT STATIONS
//       Only the stations, a mix of states (some failing, some not polling,
//       some gone), against a broker already running: for looking at the
//       window (screenshots).
#include "Medidas.h"
#include "ModeloAula.h"
#include "Suscriptor.h"
#include "Ventana.h"
#include "publicacion/Mensajes.h"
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
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace plcmon;
using namespace std::chrono_literals;

namespace {

// A broker that queues far more than a default one: the stations at full
// rate must not be dropped by the broker before the overview sees them.
pid_t Broker(const std::string& dir, int puerto) {
    const std::string conf = dir + "/mosquitto.conf";
    std::ofstream(conf) << "listener " << puerto << " 127.0.0.1\nallow_anonymous true\npersistence false\n"
                        << "max_queued_messages 100000\n"
                        << (::geteuid() == 0 ? "user root\n" : "");
    const testsupport::TArranque a = testsupport::ArrancarMosquitto(conf, puerto);
    if (!a.fallo.empty()) {
        std::fprintf(stderr, "bench_aula: %s\n", a.fallo.c_str());
        std::exit(1);
    }
    return a.pid;
}

// User plus system time of another process, in ns.
std::int64_t CpuDe(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string linea;
    std::getline(f, linea);
    std::istringstream campos(linea.substr(linea.rfind(')') + 2));
    std::string c;
    long long utime = 0;
    long long stime = 0;
    for (int k = 3; k <= 15 && campos >> c; ++k) {
        if (k == 14) {
            utime = std::atoll(c.c_str());
        } else if (k == 15) {
            stime = std::atoll(c.c_str());
        }
    }
    return (utime + stime) * (1'000'000'000 / ::sysconf(_SC_CLK_TCK));
}

// The child: `estaciones` publishers polled 50 times a second until killed.
// `cada`: polls between image changes (1: every poll). With `mezcla`, some
// stations fail their polls, some have their port closed and some are gone.
[[noreturn]] void Publicar(int puerto, int estaciones, int cada, bool mezcla) {
    std::vector<std::unique_ptr<publicacion::TPublicador>> p;
    std::vector<int> tipo; // 0 polling, 1 failing, 2 port closed, 3 gone
    for (int s = 0; s < estaciones; ++s) {
        publicacion::TConfigPublicacion c;
        c.host = "127.0.0.1";
        c.puerto = puerto;
        c.estacion = "st" + std::to_string(s + 1);
        const int t = !mezcla ? 0 : (s % 13 == 4 ? 1 : (s % 17 == 8 ? 2 : (s % 23 == 11 ? 3 : 0)));
        p.push_back(std::make_unique<publicacion::TPublicador>(c, "bench", nullptr));
        tipo.push_back(t);
        link::AjustesLinea l;
        l.puerto = "COM2";
        p.back()->Conexion(0, t != 2, l);
    }
    if (mezcla) {
        std::this_thread::sleep_for(1500ms);
        for (int s = 0; s < estaciones; ++s) {
            if (tipo[std::size_t(s)] == 3) {
                p[std::size_t(s)]->Detener(); // an orderly stop: off line, retained
            }
        }
    }
    const auto periodo = std::chrono::microseconds(20'000);
    auto siguiente = std::chrono::steady_clock::now();
    for (std::uint32_t k = 0;; ++k) {
        for (int s = 0; s < estaciones; ++s) {
            const int t = tipo[std::size_t(s)];
            if (t == 2 || t == 3) {
                continue;
            }
            link::TImagenES img;
            const std::uint32_t f = (k / std::uint32_t(cada)) + std::uint32_t(s) * 7;
            img.SalidaCinta = (f & 1) != 0;
            img.EntradaA0 = (f & 2) != 0;
            img.SalidaCilindroSale = (f & 4) != 0;
            img.EntradaB1 = (f & 8) != 0;
            // The held change: EntradaMarcha on for a while (a quarter of the
            // real pattern's steps, 220 ms; 300 ms in the worst case).
            img.EntradaMarcha = cada > 1 ? f % 4 == 0 : ((k + std::uint32_t(s) * 7) / 15) % 4 == 0;
            link::RegistroTraza r;
            r.sentido = link::Sentido::Leido;
            r.vuelta = 12;
            p[std::size_t(s)]->Registrar(r);
            p[std::size_t(s)]->FinSondeo(k * 20, t == 0 ? link::SondeoCorrecto(img)
                                                        : link::SondeoFallido("Timeout", img));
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

int Medir(int argc, char** argv, int segundos, int estaciones, bool peor) {
    const char* tmpdir = std::getenv("TMPDIR");
    std::string plantilla =
        std::string(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp") + "/plcmon-bench-aula-XXXXXX";
    const std::string dir = ::mkdtemp(plantilla.data());
    const int puerto = testsupport::PuertoLibre();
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
    // A Full-HD screen, in rows: some 150 stations in view (all of them up
    // to that), the others reached by scrolling or the attention lines.
    ventana.SetDisposicion(aula::TVentanaAula::Disposicion::Filas);
    ventana.resize(1920, 1080);
    ventana.show();
    Esperar([&] { return suscriptor.EstadoConexion() == aula::TSuscriptor::Estado::Conectado; }, 10000);
    Esperar([] { return false; }, 300); // the subscription on its way

    const pid_t publicador = ::fork();
    if (publicador == 0) {
        Publicar(puerto, estaciones, peor ? 1 : 11, false);
    }
    Esperar([&] { return ventana.Modelo().Cuenta() >= estaciones; }, 20000);
    // Every station's history full, as after a minute at the worst case or
    // some 11 minutes at the real rate: fed into the mailbox in this process.
    for (std::size_t hecho = 0; hecho < aula::TModeloAula::kHistoria; hecho += aula::TBuzon::kPorTema / 2) {
        for (int s = 0; s < estaciones; ++s) {
            for (std::size_t k = 0; k < aula::TBuzon::kPorTema / 2; ++k) {
                link::TImagenES img;
                img.SalidaCinta = k % 2 != 0;
                suscriptor.Buzon().Poner(
                    "plcmon/st" + std::to_string(s + 1) + "/es",
                    publicacion::JsonES(img, QDateTime::currentMSecsSinceEpoch() - 60000));
            }
        }
        ventana.Refrescar();
    }
    Esperar([] { return false; }, 2000);

    // The delay of each held change: from the publish of its first image to
    // the first paint that covers its tile while it shows (tiles in view).
    std::vector<double> retrasos;
    std::vector<std::int64_t> contado(std::size_t(estaciones) + 8, -1);
    bool midiendo = false;
    std::int64_t pinturas = 0;
    QObject::connect(ventana.Vista(), &aula::TVistaAula::Pintada, [&](const QRegion& region) {
        if (!midiendo) {
            return;
        }
        ++pinturas;
        const std::int64_t ahora = QDateTime::currentMSecsSinceEpoch();
        const aula::TModeloAula& m = ventana.Modelo();
        for (int i = 0; i < m.Cuenta() && std::size_t(i) < contado.size(); ++i) {
            const aula::TEstacionAula& e = m.En(i);
            if (!e.hayImagen || !e.imagen.EntradaMarcha || !region.intersects(ventana.Vista()->RectTile(i))) {
                continue;
            }
            std::int64_t inicio = e.tImagen;
            for (auto it = e.historia.rbegin(); it != e.historia.rend() && it->imagen.EntradaMarcha; ++it) {
                inicio = it->t;
            }
            if (contado[std::size_t(i)] != inicio) {
                contado[std::size_t(i)] = inicio;
                retrasos.push_back(double(ahora - inicio));
            }
        }
    });

    std::uint64_t imagenes0 = 0;
    for (int i = 0; i < ventana.Modelo().Cuenta(); ++i) {
        imagenes0 += ventana.Modelo().En(i).cambios;
    }
    midiendo = true;
    const long rss0 = bench::RssKb(); // the histories full: what follows should not grow
    const std::int64_t cpu0 = bench::ProcessCpuNs();
    const std::int64_t cpuBroker0 = CpuDe(broker);
    const std::int64_t t0 = bench::MonotonicNs();
    QTimer::singleShot(segundos * 1000, &app, &QApplication::quit);
    QApplication::exec();
    const std::int64_t cpu = bench::ProcessCpuNs() - cpu0;
    const std::int64_t cpuBroker = CpuDe(broker) - cpuBroker0;
    const std::int64_t pared = bench::MonotonicNs() - t0;
    midiendo = false;
    const long rss = bench::RssKb();
    std::uint64_t imagenes = 0;
    for (int i = 0; i < ventana.Modelo().Cuenta(); ++i) {
        imagenes += ventana.Modelo().En(i).cambios;
    }

    ::kill(publicador, SIGKILL);
    ::waitpid(publicador, nullptr, 0);
    testsupport::PararProceso(broker);
    std::remove((dir + "/mosquitto.conf").c_str());
    ::rmdir(dir.c_str());

    const double s = double(pared) / 1e9;
    const std::string k = "aula." + std::string(peor ? "peor" : "real") + std::to_string(estaciones) + ".";
    bench::Resultado(k + "estaciones", ventana.Modelo().Cuenta());
    bench::Resultado(k + "mensajes_s", double(imagenes - imagenes0) / s);
    bench::Resultado(k + "pinturas_s", double(pinturas) / s);
    bench::Resultado(k + "cpu_pct", 100.0 * double(cpu) / double(pared));
    bench::Resultado(k + "broker_cpu_pct", 100.0 * double(cpuBroker) / double(pared));
    bench::Resultado(k + "rss_mb", double(rss) / 1024.0);
    bench::Resultado(k + "rss_crecimiento_mb", double(rss - rss0) / 1024.0);
    bench::Resultado(k + "perdidos", double(suscriptor.Buzon().Perdidos()));
    bench::Resultado(k + "cambios_medidos", double(retrasos.size()));
    bench::Resultado(k + "retraso_mediana_ms", bench::Cuantil(retrasos, 0.5));
    bench::Resultado(k + "retraso_p95_ms", bench::Cuantil(retrasos, 0.95));
    bench::Resultado(k + "retraso_max_ms", bench::Cuantil(retrasos, 1.0));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string modo = argc > 1 ? argv[1] : "";
    if (modo == "publicar" && argc == 4) {
        Publicar(std::atoi(argv[2]), std::atoi(argv[3]), 11, true);
    }
    if (modo == "medir" && argc == 5) {
        return Medir(argc, argv, std::atoi(argv[2]), std::atoi(argv[3]), std::strcmp(argv[4], "peor") == 0);
    }
    std::fprintf(stderr, "usage: bench_aula medir SECONDS STATIONS real|peor\n"
                         "       bench_aula publicar PORT STATIONS\n");
    return 2;
}
