// Start-up and footprint.
//
// Run without arguments, this program is the launcher:
//  - start-up to the first painted frame, in process: it spawns itself (with
//    BENCH_T0_NS set to the spawn time) and the child runs plcmon's own
//    start-up, Ejecutar, with an application-wide event filter that notes the
//    first paint event of the main window's surface and then quits;
//  - the whole binary: plcmon -platform offscreen, spawned, told to quit (by
//    SIGTERM) as soon as its signal handlers are in; spawn to exit;
//  - the real binary left running offscreen: its CPU share at rest, then its
//    peak RSS (ru_maxrss from wait4) after SIGTERM.
#include "Medidas.h"

#include "shell/Aplicacion.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace plcmon::bench {
namespace {

// ------------------------------------------------------------------ child

std::int64_t g_t0 = 0;
std::int64_t g_main = 0;
std::int64_t g_app = 0;
std::int64_t g_pintado = 0;
std::int64_t g_despues = 0;

class Vigia : public QObject {
  public:
    explicit Vigia(QObject* parent) : QObject(parent) {}
    bool eventFilter(QObject* o, QEvent* e) override {
        if (g_pintado == 0 && e->type() == QEvent::Paint && o->objectName() == QLatin1String("Image1")) {
            g_pintado = MonotonicNs();
            // Runs once the paint (and the flush it belongs to) is done.
            QTimer::singleShot(0, qApp, [] {
                g_despues = MonotonicNs();
                QCoreApplication::quit();
            });
        }
        return false;
    }
};

void AlCrearAplicacion() {
    if (g_t0 == 0) {
        return;
    }
    g_app = MonotonicNs();
    qApp->installEventFilter(new Vigia(qApp)); // goes with the application
}
Q_COREAPP_STARTUP_FUNCTION(AlCrearAplicacion)

int Hijo(int argc, char** argv) {
    const int codigo = shell::Ejecutar(argc, argv);
    const std::int64_t fin = MonotonicNs();
    auto ms = [](std::int64_t t) { return t > 0 ? double(t - g_t0) / 1e6 : -1.0; };
    std::printf("%.3f %.3f %.3f %.3f %.3f\n", ms(g_main), ms(g_app), ms(g_pintado), ms(g_despues), ms(fin));
    return codigo;
}

// ------------------------------------------------------------------ launcher

struct Proceso {
    pid_t pid = -1;
    int salida = -1; // the child's stdout, when captured
};

Proceso Lanzar(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
               bool capturar) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        env.emplace_back(*e);
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> argvC, envC;
    for (const auto& a : args) {
        argvC.push_back(const_cast<char*>(a.c_str()));
    }
    argvC.push_back(nullptr);
    for (const auto& e : env) {
        envC.push_back(const_cast<char*>(e.c_str()));
    }
    envC.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    int tubo[2] = {-1, -1};
    if (capturar) {
        if (pipe(tubo) != 0) {
            std::perror("pipe");
            std::exit(1);
        }
        posix_spawn_file_actions_adddup2(&fa, tubo[1], 1);
        posix_spawn_file_actions_addclose(&fa, tubo[0]);
    } else {
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    Proceso p;
    if (posix_spawn(&p.pid, argvC[0], &fa, nullptr, argvC.data(), envC.data()) != 0) {
        std::perror("posix_spawn");
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&fa);
    if (capturar) {
        close(tubo[1]);
        p.salida = tubo[0];
    }
    return p;
}

std::string LeerTodo(int fd) {
    std::string s;
    char buf[512];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) {
        s.append(buf, std::size_t(n));
    }
    close(fd);
    return s;
}

bool ManejaSigterm(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string linea;
    while (std::getline(f, linea)) {
        if (linea.rfind("SigCgt:", 0) == 0) {
            const unsigned long long mascara = std::strtoull(linea.c_str() + 7, nullptr, 16);
            return (mascara >> (SIGTERM - 1)) & 1ULL;
        }
    }
    return false;
}

// Time on a CPU of all threads of a process, ns (schedstat of each task).
std::int64_t CpuProcesoNs(pid_t pid) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    std::int64_t total = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') {
                continue;
            }
            std::ifstream f(dir + "/" + e->d_name + "/schedstat");
            long long ns = 0;
            if (f >> ns) {
                total += ns;
            }
        }
        closedir(d);
    }
    return total;
}

void Dormir(int ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1'000'000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

int Lanzador(const char* yo, int veces, int segundosReposo) {
    const std::vector<std::string> offscreen = {"QT_QPA_PLATFORM=offscreen"};

    // In process: spawn -> first paint of the surface.
    std::vector<double> main_, app, pintado, despues;
    for (int i = 0; i < veces; ++i) {
        const std::int64_t t0 = MonotonicNs();
        Proceso p = Lanzar({yo, "-platform", "offscreen"}, {"BENCH_T0_NS=" + std::to_string(t0)}, true);
        const std::string salida = LeerTodo(p.salida);
        int estado = 0;
        waitpid(p.pid, &estado, 0);
        if (!WIFEXITED(estado) || WEXITSTATUS(estado) != 0) {
            std::fprintf(stderr, "bench_arranque: the start-up child did not end normally\n");
            return 1;
        }
        double m = 0, a = 0, pi = 0, d = 0, f = 0;
        if (std::sscanf(salida.c_str(), "%lf %lf %lf %lf %lf", &m, &a, &pi, &d, &f) != 5 || pi <= 0) {
            std::fprintf(stderr, "bench_arranque: child gave \"%s\"\n", salida.c_str());
            return 1;
        }
        main_.push_back(m);
        app.push_back(a);
        pintado.push_back(pi);
        despues.push_back(d);
    }
    Resultado("startup.runs", veces);
    Resultado("startup.main_ms", Cuantil(main_, 0.5));
    Resultado("startup.qapplication_ms", Cuantil(app, 0.5));
    Resultado("startup.first_paint_ms", Cuantil(pintado, 0.5));
    Resultado("startup.first_paint_max_ms", Cuantil(pintado, 1.0));
    Resultado("startup.after_first_frame_ms", Cuantil(despues, 0.5));

    // The whole binary, asked to quit as soon as it can hear the request.
    std::vector<double> manejadores, salida;
    for (int i = 0; i < veces; ++i) {
        const std::int64_t t0 = MonotonicNs();
        Proceso p = Lanzar({PLCMON_PATH, "-platform", "offscreen"}, offscreen, false);
        while (!ManejaSigterm(p.pid)) {
            timespec ts{0, 100'000};
            nanosleep(&ts, nullptr);
        }
        const std::int64_t t1 = MonotonicNs();
        kill(p.pid, SIGTERM);
        int estado = 0;
        waitpid(p.pid, &estado, 0);
        const std::int64_t t2 = MonotonicNs();
        if (!WIFEXITED(estado) || WEXITSTATUS(estado) != 0) {
            std::fprintf(stderr, "bench_arranque: plcmon did not end normally\n");
            return 1;
        }
        manejadores.push_back(double(t1 - t0) / 1e6);
        salida.push_back(double(t2 - t0) / 1e6);
    }
    Resultado("binary.handlers_ms", Cuantil(manejadores, 0.5));
    Resultado("binary.spawn_to_exit_ms", Cuantil(salida, 0.5));

    // The real binary at rest, then its peak RSS.
    Proceso p = Lanzar({PLCMON_PATH, "-platform", "offscreen"}, offscreen, false);
    Dormir(2000);
    const std::int64_t c0 = CpuProcesoNs(p.pid);
    const std::int64_t t0 = MonotonicNs();
    Dormir(segundosReposo * 1000);
    const std::int64_t c1 = CpuProcesoNs(p.pid);
    const std::int64_t t1 = MonotonicNs();
    kill(p.pid, SIGTERM);
    int estado = 0;
    rusage ru{};
    wait4(p.pid, &estado, 0, &ru);
    Resultado("binary.rest_cpu_pct", 100.0 * double(c1 - c0) / double(t1 - t0));
    Resultado("binary.rest_seconds", double(t1 - t0) / 1e9);
    Resultado("binary.peak_rss_mb", double(ru.ru_maxrss) / 1024.0);
    return 0;
}

} // namespace
} // namespace plcmon::bench

int main(int argc, char** argv) {
    using namespace plcmon::bench;
    if (const char* t0 = std::getenv("BENCH_T0_NS")) {
        g_main = MonotonicNs();
        g_t0 = std::atoll(t0);
        return Hijo(argc, argv);
    }
    const int veces = argc > 1 ? std::atoi(argv[1]) : 10;
    const int reposo = argc > 2 ? std::atoi(argv[2]) : 10;
    return Lanzador(argv[0], veces, reposo);
}
