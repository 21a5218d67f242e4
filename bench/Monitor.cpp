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
#include "Medidas.h"
#include "PtyPar.h"

#include "platform/TtyDriver.h"
#include "shell/Form1.h"
#include "shell/Guardia.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMenu>
#include <QProcess>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>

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
        m_proceso.closeWriteChannel();
        if (!m_proceso.waitForFinished(5000)) {
            m_proceso.kill();
            m_proceso.waitForFinished(2000);
        }
    }
    Plcsim(const Plcsim&) = delete;
    Plcsim& operator=(const Plcsim&) = delete;
    bool Listo() const { return m_listo; }
    std::string Enlace() const { return m_enlace.toStdString(); }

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

int Sondeo(int segundos, const QStringList& opcionesPlc) {
    Plcsim plc(opcionesPlc);
    if (!plc.Listo()) {
        return 1;
    }
    platform::DefaultTtyDriver().SetPortPath("COM2", plc.Enlace());

    int resultado = 0;
    {
        TForm1 form1(platform::DefaultDriver());
        form1.show();
        long ticks = 0;
        long sondeos = 0;
        QObject::connect(form1.Timer1(), &QTimer::timeout, &form1, [&] {
            ++ticks;
            if (form1.Sinoptico().Estado().Comunicando) {
                ++sondeos;
            }
        });
        form1.conectar1->trigger();
        emit form1.ModoMonitor1->aboutToShow();
        form1.Comunicar1->trigger();
        Girar(1000); // settle

        const long t0 = ticks, s0 = sondeos;
        const int cajas0 = form1.Guardia().CajasMostradas();
        QElapsedTimer reloj;
        reloj.start();
        Girar(segundos * 1000);
        const double s = double(reloj.nsecsElapsed()) / 1e9;
        Resultado("poll.seconds", s);
        Resultado("poll.ticks_per_s", double(ticks - t0) / s);
        Resultado("poll.polls_per_s", double(sondeos - s0) / s);
        Resultado("poll.ms_per_poll", 1000.0 * s / double(std::max(1L, sondeos - s0)));
        Resultado("poll.error_boxes", form1.Guardia().CajasMostradas() - cajas0);
        if (!form1.Com().Conectado() || !form1.Sinoptico().Estado().Comunicando) {
            resultado = 1;
        }
        form1.Desconectar1->trigger();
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
    TForm1 form1(platform::DefaultDriver());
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

} // namespace
} // namespace plcmon::bench

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_FONT_DPI", "96");
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QStringList args = QApplication::arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: bench_monitor poll|poll-floor|idle-floor|tick SECONDS [plcsim options...]\n");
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
    std::fprintf(stderr, "bench_monitor: unknown mode\n");
    return 2;
}
