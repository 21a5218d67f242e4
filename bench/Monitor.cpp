// The main window at work, offscreen, with its real Timer1 and event loop:
//   bench_monitor poll SECONDS [plcsim options...]
//       polls plcsim over a pty; ticks and polls per second
//   bench_monitor poll-floor SECONDS [plcsim options...]
//       the same two reads of a poll by a minimal C loop (write, then poll
//       and read a byte at a time): what the pty and plcsim allow
//   bench_monitor idle-floor SECONDS
//       the floor of "at rest": a bare shown window and a 20 ms precise timer
//       with an empty slot, the same event loop
//   bench_monitor tick SECONDS
//       the tick at rest and during the simulated cycle (switch on, Timer2
//       running): the time of each Timer1mover and the process's CPU share
//   bench_monitor puertos SECONDS
//       the window at rest, then the same with "Puertos serie" open and
//       watching the real device folders, then at rest again: the CPU the
//       watch adds, and how often it listed the devices while nothing changed
#include "Medidas.h"
#include "PtyPar.h"

#include "diagnostico/qt/VentanaDiagnostico.h"
#include "platform/TtyDriver.h"
#include "shell/DialogoPuertos.h"
#include "shell/Form1.h"
#include "shell/Guardia.h"
#include "shell/Puesto.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMenu>
#include <QProcess>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace plcmon::bench {
namespace {

using shell::TForm1;

void Girar(int ms) {
    QEventLoop bucle;
    QTimer::singleShot(ms, Qt::PreciseTimer, &bucle, &QEventLoop::quit);
    bucle.exec();
}

// plcsim on a pty of its own, reachable as `Enlace()`; ended with its input.
class Plcsim {
  public:
    explicit Plcsim(const QStringList& opciones) {
        m_enlace = m_dir.filePath(QStringLiteral("plc"));
        m_proceso.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_proceso.start(QStringLiteral(PLCSIM_PATH),
                        QStringList{"--link", m_enlace, "--autostart"} + opciones);
        m_listo =
            m_proceso.waitForStarted(5000) && EsperarLinea() && m_proceso.readLine().startsWith("ready ");
        if (!m_listo) {
            std::fprintf(stderr, "bench_monitor: plcsim did not start\n");
        }
    }
    ~Plcsim() {
        m_proceso.terminate();
        if (!m_proceso.waitForFinished(5000)) {
            m_proceso.kill();
            m_proceso.waitForFinished(2000);
        }
    }
    Plcsim(const Plcsim&) = delete;
    Plcsim& operator=(const Plcsim&) = delete;
    bool Listo() const { return m_listo; }
    std::string Enlace() const { return m_enlace.toStdString(); }
    QProcess& Proceso() { return m_proceso; }

  private:
    // Its "ready" line may come in pieces.
    bool EsperarLinea() {
        QElapsedTimer t;
        t.start();
        while (!m_proceso.canReadLine()) {
            if (t.elapsed() > 5000) {
                return false;
            }
            m_proceso.waitForReadyRead(100);
        }
        return true;
    }
    QTemporaryDir m_dir;
    QString m_enlace;
    QProcess m_proceso;
    bool m_listo = false;
};

// The two reads of one poll, by the plainest loop there is.
int SueloSondeo(int segundos, const QStringList& opcionesPlc) {
    Plcsim plc(opcionesPlc);
    if (!plc.Listo()) {
        return 1;
    }
    const int fd = open(plc.Enlace().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::perror("bench_monitor: open");
        return 1;
    }
    HacerCruda(fd);
    static const std::string kTramas[2] = {"@00RR0000000141*\r", "@00RR0100000140*\r"};
    auto intercambio = [fd](const std::string& trama) {
        if (write(fd, trama.data(), trama.size()) != ssize_t(trama.size())) {
            return false;
        }
        for (char c = 0; c != '\r';) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 300) != 1 || read(fd, &c, 1) != 1) {
                return false;
            }
        }
        return true;
    };
    for (int i = 0; i < 20; ++i) { // settle
        intercambio(kTramas[0]);
    }
    long sondeos = 0;
    const std::int64_t t0 = MonotonicNs();
    const std::int64_t fin = t0 + std::int64_t(segundos) * 1'000'000'000;
    while (MonotonicNs() < fin) {
        if (!intercambio(kTramas[0]) || !intercambio(kTramas[1])) {
            std::fprintf(stderr, "bench_monitor: floor poll failed\n");
            close(fd);
            return 1;
        }
        ++sondeos;
    }
    const double s = double(MonotonicNs() - t0) / 1e9;
    close(fd);
    Resultado("pollfloor.polls_per_s", double(sondeos) / s);
    Resultado("pollfloor.ms_per_poll", 1000.0 * s / double(std::max(1L, sondeos)));
    return 0;
}

// Counts the polls the link reports, from the link thread.
class ContadorSondeos : public link::IEventos {
  public:
    void Registrar(const link::RegistroTraza&) override {}
    void FinSondeo(std::uint32_t, const link::TResultado& r) override {
        (r.Correcto() ? buenos : fallidos)++;
    }
    std::atomic<long> buenos{0}, fallidos{0};
};

// One end sensor coming on in plcsim, or a lamp turning green in plcmon:
// CLOCK_MONOTONIC milliseconds in both processes.
struct Suceso {
    int lampara; // 0..3: Shape1 (A0), Shape2 (A1), Shape3 (B0), Shape4 (B1)
    double ms;
};

int LamparaDeSensor(const QByteArray& nombre) {
    static const char* kSensores[4] = {"A0", "A1", "B0", "B1"};
    for (int i = 0; i < 4; ++i) {
        if (nombre == kSensores[i]) {
            return i;
        }
    }
    return -1;
}

// Polls plcsim (instant or paced like a real line) with the real window:
// polls and ticks per second, how late the event loop answers, CPU, and the
// picture's lag behind the plant (plcsim --log-sensors) with every end reached.
int Sondeo(int segundos, QStringList opcionesPlc) {
    // --ventana: the diagnostics window open on its timing diagram meanwhile.
    const bool ventana = opcionesPlc.removeAll(QStringLiteral("--ventana")) > 0;
    Plcsim plc(opcionesPlc + QStringList{"--log-sensors"});
    if (!plc.Listo()) {
        return 1;
    }
    platform::DefaultTtyDriver().SetPortPath("COM2", plc.Enlace());
    std::vector<Suceso> sensores, verdes;
    bool midiendo = false;
    QObject::connect(&plc.Proceso(), &QProcess::readyReadStandardOutput, [&] {
        while (plc.Proceso().canReadLine()) {
            const QList<QByteArray> w = plc.Proceso().readLine().simplified().split(' ');
            if (midiendo && w.size() == 4 && w[0] == "sensor" && w[2] == "on") {
                const int l = LamparaDeSensor(w[1]);
                if (l >= 0) {
                    sensores.push_back({l, w[3].toDouble()});
                }
            }
        }
    });

    int resultado = 0;
    {
        shell::TPuesto puesto(platform::DefaultDriver());
        TForm1 form1(puesto);
        ContadorSondeos contador;
        puesto.Eventos().Anadir(&contador);
        form1.show();
        long ticks = 0;
        bool antes[4] = {true, false, true, false};
        const synoptic::Lampara kLamparas[4] = {synoptic::Lampara::Shape1, synoptic::Lampara::Shape2,
                                                synoptic::Lampara::Shape3, synoptic::Lampara::Shape4};
        // Connected after the window's own slot: it sees what the tick left.
        QObject::connect(form1.Timer1(), &QTimer::timeout, &form1, [&] {
            ++ticks;
            const double ahora = double(MonotonicNs()) / 1e6;
            for (int l = 0; l < 4; ++l) {
                const bool verde = form1.Lampara(kLamparas[l])->Brush() == QColor(0, 255, 0);
                if (midiendo && verde && !antes[l]) {
                    verdes.push_back({l, ahora});
                }
                antes[l] = verde;
            }
        });
        // How late the event loop answers: a 5 ms precise timer's gaps.
        std::vector<double> tarde;
        tarde.reserve(std::size_t(segundos) * 250);
        std::int64_t previo = 0;
        QTimer latido;
        latido.setTimerType(Qt::PreciseTimer);
        QObject::connect(&latido, &QTimer::timeout, [&] {
            const std::int64_t t = MonotonicNs();
            if (midiendo && previo != 0) {
                tarde.push_back(std::max(0.0, double(t - previo) / 1e6 - 5.0));
            }
            previo = t;
        });
        latido.start(5);

        form1.conectar1()->trigger();
        emit form1.ModoMonitor1()->aboutToShow();
        form1.Comunicar1()->trigger();
        if (ventana) {
            form1.Diagnostico1()->trigger();
            if (auto* pestanas = form1.Diagnostico()->findChild<QTabWidget*>()) {
                pestanas->setCurrentIndex(2); // Señales: the diagram scrolls all the time
            }
        }
        Girar(1000); // settle

        midiendo = true;
        const long t0 = ticks, s0 = contador.buenos, f0 = contador.fallidos;
        const int cajas0 = form1.Guardia().CajasMostradas();
        const std::int64_t cpu0 = ProcessCpuNs();
        const double inicio = double(MonotonicNs()) / 1e6;
        QElapsedTimer reloj;
        reloj.start();
        Girar(segundos * 1000);
        const double s = double(reloj.nsecsElapsed()) / 1e9;
        const std::int64_t cpu1 = ProcessCpuNs();
        const long sondeos = contador.buenos - s0;
        const long tn = ticks;
        Girar(1100); // the lamps of the last sensors
        midiendo = false;
        latido.stop();

        Resultado("poll.seconds", s);
        Resultado("poll.ticks_per_s", double(tn - t0) / s);
        Resultado("poll.polls_per_s", double(sondeos) / s);
        Resultado("poll.ms_per_poll", 1000.0 * s / double(std::max(1L, sondeos)));
        Resultado("poll.failed_polls", double(contador.fallidos - f0));
        Resultado("poll.error_boxes", form1.Guardia().CajasMostradas() - cajas0);
        Resultado("poll.cpu_pct", 100.0 * double(cpu1 - cpu0) / (s * 1e9));
        Resultado("poll.loop_late_p99_ms", Cuantil(tarde, 0.99));
        Resultado("poll.loop_late_max_ms", Cuantil(tarde, 1.0));

        // Each sensor that came on while measuring: how long until its lamp
        // was green (0 when the picture was there first), or missed.
        std::vector<double> lag;
        int perdidos = 0;
        for (const Suceso& e : sensores) {
            if (e.ms < inicio || e.ms > inicio + s * 1000) {
                continue;
            }
            // The lamp's first turn to green within a second either side.
            double verdeDesde = -1;
            for (const Suceso& v : verdes) {
                if (v.lampara == e.lampara && v.ms >= e.ms - 1000 && v.ms <= e.ms + 1000) {
                    verdeDesde = v.ms;
                    break;
                }
            }
            if (verdeDesde < 0) {
                std::fprintf(stderr,
                             "bench_monitor: sensor %d on at %.1f ms, no green lamp within a second\n",
                             e.lampara, e.ms - inicio);
                ++perdidos;
                continue;
            }
            lag.push_back(std::max(0.0, verdeDesde - e.ms));
        }
        Resultado("poll.sensor_events", double(lag.size()) + perdidos);
        Resultado("poll.ends_missed", perdidos);
        Resultado("poll.lag_p95_ms", Cuantil(lag, 0.95));
        Resultado("poll.lag_max_ms", Cuantil(lag, 1.0));
        if (!puesto.Com().Conectado() || !form1.Sinoptico().Estado().Comunicando) {
            resultado = 1;
        }
        form1.Desconectar1()->trigger();
        puesto.Eventos().Quitar(&contador);
    }
    platform::DefaultTtyDriver().Ports().Reset();
    return resultado;
}

// Runs the event loop for `segundos` with Timer1's tick timed one by one.
void MedirTicks(std::vector<double>& us, int segundos, const std::string& clave) {
    us.clear();
    const std::int64_t cpu0 = ProcessCpuNs();
    const std::int64_t t0 = MonotonicNs();
    Girar(segundos * 1000);
    const std::int64_t t1 = MonotonicNs();
    const std::int64_t cpu1 = ProcessCpuNs();
    const double n = double(us.size());
    Resultado(clave + ".ticks_per_s", n / (double(t1 - t0) / 1e9));
    Resultado(clave + ".cpu_pct", 100.0 * double(cpu1 - cpu0) / double(t1 - t0));
    Resultado(clave + ".tick_p99_us", Cuantil(us, 0.99));
    Resultado(clave + ".tick_median_us", Cuantil(us, 0.5));
}

int SueloReposo(int segundos) {
    QWidget ventana;
    ventana.resize(640, 456);
    ventana.show();
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(20);
    long ticks = 0;
    QObject::connect(&timer, &QTimer::timeout, &ventana, [&] { ++ticks; });
    timer.start();
    Girar(1000);
    const long n0 = ticks;
    const std::int64_t cpu0 = ProcessCpuNs();
    const std::int64_t t0 = MonotonicNs();
    Girar(segundos * 1000);
    const std::int64_t t1 = MonotonicNs();
    const std::int64_t cpu1 = ProcessCpuNs();
    Resultado("idlefloor.ticks_per_s", double(ticks - n0) / (double(t1 - t0) / 1e9));
    Resultado("idlefloor.cpu_pct", 100.0 * double(cpu1 - cpu0) / double(t1 - t0));
    return 0;
}

int Tick(int segundos) {
    shell::TPuesto puesto(platform::DefaultDriver());
    TForm1 form1(puesto);
    form1.SetPitido([] {});
    form1.show();
    // The real timer drives the real tick; only a stopwatch is put around it.
    std::vector<double> us;
    us.reserve(std::size_t(segundos) * 100);
    QObject::disconnect(form1.Timer1(), &QTimer::timeout, &form1, &TForm1::Timer1mover);
    std::vector<double> moviendo; // the ticks that moved (and drew) a part
    moviendo.reserve(us.capacity());
    QObject::connect(form1.Timer1(), &QTimer::timeout, &form1, [&] {
        const auto& e = form1.Sinoptico().Estado();
        const int antes[3] = {e.PosCilindro, e.PosCinta, e.AnguloBrazo};
        const std::int64_t t0 = MonotonicNs();
        form1.Timer1mover();
        const double t = double(MonotonicNs() - t0) / 1000.0;
        us.push_back(t);
        if (antes[0] != e.PosCilindro || antes[1] != e.PosCinta || antes[2] != e.AnguloBrazo) {
            moviendo.push_back(t);
        }
    });
    Girar(1000);
    MedirTicks(us, segundos, "rest");
    if (!moviendo.empty()) {
        std::fprintf(stderr, "bench_monitor: something moved at rest\n");
        return 1;
    }

    form1.BSciclo()->Alternar(); // the switch on: Timer2 runs the cycle
    if (!form1.Timer2()->isActive()) {
        std::fprintf(stderr, "bench_monitor: the cycle switch did not start Timer2\n");
        return 1;
    }
    Girar(200);
    moviendo.clear();
    MedirTicks(us, segundos, "cycle");
    Resultado("cycle.moving_tick_pct",
              100.0 * double(moviendo.size()) / double(std::max<std::size_t>(1, us.size())));
    Resultado("cycle.moving_tick_median_us", Cuantil(moviendo, 0.5));
    Resultado("cycle.moving_tick_p99_us", Cuantil(moviendo, 0.99));
    form1.BSciclo()->Alternar();
    return 0;
}

// Process CPU over `segundos` of the event loop, as a share of a core.
double CpuEnReposo(int segundos) {
    const std::int64_t cpu0 = ProcessCpuNs();
    const std::int64_t t0 = MonotonicNs();
    Girar(segundos * 1000);
    return 100.0 * double(ProcessCpuNs() - cpu0) / double(MonotonicNs() - t0);
}

int Puertos(int segundos) {
    shell::TPuesto puesto(platform::DefaultDriver());
    TForm1 form1(puesto);
    form1.SetPitido([] {});
    puesto.SetPuertos(&platform::DefaultTtyDriver().Ports());
    form1.show();
    Girar(1000);
    const double antes = CpuEnReposo(segundos);
    double abierto = 0;
    int lecturas = 0;
    int vigiladas = 0;
    {
        // Shown as the menu shows it, but without its nested loop, so this
        // loop keeps the time.
        shell::TDialogoPuertos dialogo(platform::DefaultTtyDriver().Ports(), platform::TRaices{}, &form1);
        dialogo.show();
        Girar(1000);
        vigiladas = int(dialogo.Vigiladas().size());
        const int lecturas0 = dialogo.Lecturas();
        abierto = CpuEnReposo(segundos);
        lecturas = dialogo.Lecturas() - lecturas0;
        dialogo.hide();
    }
    Girar(500);
    const double despues = CpuEnReposo(segundos);
    const double reposo = (antes + despues) / 2;
    Resultado("puertos.rest_cpu_pct", reposo);
    Resultado("puertos.open_cpu_pct", abierto);
    Resultado("puertos.added_cpu_pct", abierto - reposo);
    Resultado("puertos.listings_at_rest", lecturas);
    Resultado("puertos.folders_watched", vigiladas);
    return 0;
}

} // namespace
} // namespace plcmon::bench

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_FONT_DPI", "96");
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QStringList args = QApplication::arguments();
    if (args.size() < 3) {
        std::fprintf(
            stderr,
            "usage: bench_monitor poll|poll-floor|idle-floor|tick|puertos SECONDS [plcsim options...]\n");
        return 2;
    }
    const int segundos = args[2].toInt();
    if (args[1] == QLatin1String("poll")) {
        return plcmon::bench::Sondeo(segundos, args.mid(3));
    }
    if (args[1] == QLatin1String("poll-floor")) {
        return plcmon::bench::SueloSondeo(segundos, args.mid(3));
    }
    if (args[1] == QLatin1String("idle-floor")) {
        return plcmon::bench::SueloReposo(segundos);
    }
    if (args[1] == QLatin1String("tick")) {
        return plcmon::bench::Tick(segundos);
    }
    if (args[1] == QLatin1String("puertos")) {
        return plcmon::bench::Puertos(segundos);
    }
    std::fprintf(stderr, "bench_monitor: unknown mode\n");
    return 2;
}
