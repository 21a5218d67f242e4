// The built program started as a user starts it: what it says and the code
// it ends with when it cannot start, and that a closed output never kills it.
#include "arranque/Pantalla.h"
#include "publicacion/Mensajes.h"
#include "shell/Aplicacion.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace plcmon::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Lista = std::vector<std::string>;
using arranque::FaltaPantalla;
using arranque::TextoFalloPlataforma;
using arranque::TPantalla;

// Generous: a start-up takes well under a second.
constexpr auto kPlazo = 30s;

struct Fin {
    bool senal = false;
    int codigo = -1; // the exit code, or the signal
    std::string err;
};

// The environment the program is started with: nothing of ours but what a
// sanitizer build needs, and `extra`. Its home, its temporary and its
// runtime folder are the tests' own (Qt makes a runtime folder under /tmp
// when none is set), removed when the tests end.
std::vector<std::string> Entorno(const Lista& extra) {
    static const testsupport::TempDir casa("plcmon-home"), temporal("plcmon-tmp"),
        ejecucion("plcmon-runtime");
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + casa.Path(), "TMPDIR=" + temporal.Path(),
                                    "XDG_RUNTIME_DIR=" + ejecucion.Path()};
    for (const char* pasar : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* v = std::getenv(pasar)) {
            env.push_back(std::string(pasar) + "=" + v);
        }
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

Fin Esperar(pid_t pid) {
    Fin fin;
    int estado = 0;
    const auto hasta = std::chrono::steady_clock::now() + kPlazo;
    while (::waitpid(pid, &estado, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > hasta) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &estado, 0);
            ADD_FAILURE() << "still running after " << kPlazo.count() << " s";
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    fin.senal = WIFSIGNALED(estado);
    fin.codigo = fin.senal ? WTERMSIG(estado) : WEXITSTATUS(estado);
    return fin;
}

// Starts plcmon (or `programa`) with `args`; standard error goes to `err`
// (a descriptor), standard input and output to /dev/null.
pid_t Lanzar(const Lista& args, const Lista& extraEnv, int err, const char* programa = PLCMON_PATH) {
    std::vector<std::string> argv = {programa};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = Entorno(extraEnv);
    std::vector<char*> a, e;
    for (std::string& s : argv) {
        a.push_back(s.data());
    }
    a.push_back(nullptr);
    for (std::string& s : env) {
        e.push_back(s.data());
    }
    e.push_back(nullptr);
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_addopen(&acciones, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&acciones, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&acciones, err, 2);
    pid_t pid = -1;
    const int r = ::posix_spawn(&pid, a[0], &acciones, nullptr, a.data(), e.data());
    posix_spawn_file_actions_destroy(&acciones);
    EXPECT_EQ(r, 0) << std::strerror(r);
    return r == 0 ? pid : -1;
}

// Runs plcmon (or `programa`) to its end, with its standard error read.
Fin Correr(const Lista& args, const Lista& extraEnv, const char* programa = PLCMON_PATH) {
    int tubo[2];
    EXPECT_EQ(::pipe2(tubo, O_CLOEXEC), 0);
    const pid_t pid = Lanzar(args, extraEnv, tubo[1], programa);
    ::close(tubo[1]);
    std::string err;
    const auto hasta = std::chrono::steady_clock::now() + kPlazo;
    char buffer[4096];
    while (std::chrono::steady_clock::now() < hasta) {
        pollfd p = {tubo[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) {
            continue;
        }
        const ssize_t n = ::read(tubo[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        err.append(buffer, std::size_t(n));
    }
    ::close(tubo[0]);
    if (pid < 0) {
        return {};
    }
    Fin fin = Esperar(pid);
    fin.err = err;
    return fin;
}

// True once `pid` catches `signal`: its handlers are in, so it is past its start.
bool Captura(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string linea; std::getline(status, linea);) {
        if (linea.rfind("SigCgt:", 0) == 0) {
            const unsigned long long mascara = std::stoull(linea.substr(7), nullptr, 16);
            return (mascara >> (signal - 1)) & 1u;
        }
    }
    return false;
}

class Arranque : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string plantilla = plcmon::testsupport::TempRoot() + "/plcmon-arranque-XXXXXX";
        ASSERT_NE(::mkdtemp(plantilla.data()), nullptr);
        m_dir = plantilla;
    }
    void TearDown() override { fs::remove_all(m_dir); }
    std::string m_dir;
};

std::string Reemplazar(std::string s, const std::string& dir) {
    for (std::size_t en; (en = s.find("@DIR@")) != std::string::npos;) {
        s.replace(en, 5, dir);
    }
    return s;
}

// An X display number nobody serves here.
std::string DisplayLibre() {
    for (int n = 97; n < 200; ++n) {
        if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) {
            return ":" + std::to_string(n);
        }
    }
    return ":199";
}

TEST_F(Arranque, WhatCannotStartSaysWhyPlainlyAndEndsWithItsCode) {
    ASSERT_EQ(::mkfifo((m_dir + "/fifo").c_str(), 0600), 0);
    // A recording whose VCD lands on a device with no space.
    ASSERT_EQ(::symlink("/dev/full", (m_dir + "/lleno.vcd").c_str()), 0);
    // A dump whose bad identifier would clear the terminal and retitle it.
    std::ofstream(m_dir + "/hostil.vcd") << "$var wire 1 ! EntradaMarcha $end\n$enddefinitions $end\n"
                                            "#0\n1\033[2J\033]0;X\007\n";
    const std::string display = DisplayLibre();
    struct Caso {
        const char* nombre;
        Lista args;
        Lista env;
        int codigo;
        Lista dice;
        Lista calla;
    };
    const std::string noHay = std::strerror(ENOENT);
    const Caso casos[] = {
        {"no display at all", {}, {}, 1, {"no display", "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}, {}},
        {"an X display nobody serves", {}, {"DISPLAY=" + display}, 1, {"\"" + display + "\"", "DISPLAY"}, {}},
        {"-display nobody serves",
         {"-display", display},
         {"QT_QPA_PLATFORM=xcb"},
         1,
         {display, "-display"},
         {}},
        {"a platform not installed",
         {},
         {"QT_QPA_PLATFORM=nonesuch"},
         1,
         {"\"nonesuch\"", "QT_QPA_PLATFORM", "not installed", "offscreen"},
         {}},
        {"-platform not installed", {"-platform", "nonesuch2"}, {}, 1, {"\"nonesuch2\"", "-platform"}, {}},
        {"a port given twice",
         {"--port", "COM2=/dev/null", "--port", "COM2=/dev/zero"},
         {},
         2,
         {"COM2", "twice"},
         {}},
        {"a password in the URL",
         {"--publish", "mqtt://profe:s3cr3t@broker/st"},
         {},
         2,
         {"password"},
         {"s3cr3t"}},
        {"record and replay", {"--record", "@DIR@/a.vcd", "--replay", "@DIR@/b.vcd"}, {}, 2, {"exclude"}, {}},
        {"a recording into a missing folder",
         {"--record", "@DIR@/no/a.vcd"},
         {"QT_QPA_PLATFORM=offscreen"},
         1,
         {"@DIR@/no/a.vcd: " + noHay},
         {"(" + noHay + ")"}}, // the reason once
        {"a recording onto a full device",
         {"--record", "@DIR@/lleno.vcd"},
         {"QT_QPA_PLATFORM=offscreen"},
         1,
         {"No se pudo grabar: @DIR@/lleno.vcd: " + std::string(std::strerror(ENOSPC))},
         {"(" + std::string(std::strerror(ENOSPC)) + ")"}},
        {"a replay whose words would act on the terminal",
         {"--replay", "@DIR@/hostil.vcd"},
         {},
         2,
         {"@DIR@/hostil.vcd, línea 4: ", "\"\\x1B[2J\\x1B]0;X\\x07\""},
         {"\033", "\007"}},
        {"a password file whose name would act on the terminal",
         {"--publish", "mqtt://broker/st", "--mqtt-password-file", "@DIR@/no\033[2J"},
         {},
         2,
         {"@DIR@/no\\x1B[2J"},
         {"\033"}},
        {"a folder to replay",
         {"--replay", "@DIR@"},
         {},
         2,
         {"@DIR@: " + std::string(std::strerror(EISDIR))},
         {}},
        {"a trace fifo nobody reads",
         {"--trace=@DIR@/fifo"},
         {"QT_QPA_PLATFORM=offscreen"},
         1,
         {"@DIR@/fifo", "no program is reading", std::strerror(ENXIO)},
         {}},
        {"a trace in a missing folder",
         {"--trace=@DIR@/no/t.log"},
         {"QT_QPA_PLATFORM=offscreen"},
         1,
         {"@DIR@/no/t.log: " + noHay},
         {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        Lista args;
        for (const std::string& a : c.args) {
            args.push_back(Reemplazar(a, m_dir));
        }
        const Fin fin = Correr(args, c.env);
        EXPECT_FALSE(fin.senal) << "killed by signal " << fin.codigo << "\n" << fin.err;
        EXPECT_EQ(fin.codigo, c.codigo) << fin.err;
        for (const std::string& d : c.dice) {
            EXPECT_NE(fin.err.find(Reemplazar(d, m_dir)), std::string::npos) << d << "\n" << fin.err;
        }
        for (const std::string& d : c.calla) {
            EXPECT_EQ(fin.err.find(d), std::string::npos) << d << "\n" << fin.err;
        }
        EXPECT_EQ(fin.err.find("Reinstalling"), std::string::npos) << fin.err; // Qt's own last word
        EXPECT_EQ(fin.err.rfind("plcmon: ", 0), 0u) << fin.err;
    }
}

// The classroom overview starts the same way: plain words and the exit code
// of its man page, never Qt's abort.
TEST(ArranqueAula, BadUsageAndNoDisplayEndWithAPlainMessage) {
    struct Caso {
        const char* nombre;
        Lista args, env;
        int codigo;
        Lista dice;
    };
    const Caso casos[] = {
        {"no display", {"mqtt://127.0.0.1:1"}, {}, 1, {"no display could be opened", "DISPLAY"}},
        {"a display nobody serves", {"mqtt://127.0.0.1:1"}, {"DISPLAY=:97"}, 1, {"\":97\" named by DISPLAY"}},
        {"no broker", {}, {}, 2, {"no broker given", "Usage: plcmon-aula"}},
        {"two brokers", {"mqtt://a", "mqtt://b"}, {}, 2, {"one broker only"}},
        {"a file option without its file", {"mqtt://a", "--mqtt-ca"}, {}, 2, {"--mqtt-ca needs a file"}},
        {"an unknown option", {"--frob", "mqtt://a"}, {}, 2, {"unknown option: --frob"}},
        {"an unknown Qt-like option", {"-frob", "mqtt://a"}, {}, 2, {"unknown option: -frob"}},
        {"not a broker", {"http://a"}, {}, 2, {"unexpected argument: http://a"}},
        {"a password in the URL", {"mqtt://profe:s3cr3t@a"}, {}, 2, {"password"}},
        {"a CA for a plain broker", {"--mqtt-ca", "/dev/null", "mqtt://a"}, {}, 2, {"mqtts://"}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        const Fin fin = Correr(c.args, c.env, AULA_PATH);
        EXPECT_FALSE(fin.senal) << "killed by signal " << fin.codigo << "\n" << fin.err;
        EXPECT_EQ(fin.codigo, c.codigo) << fin.err;
        for (const std::string& d : c.dice) {
            EXPECT_NE(fin.err.find(d), std::string::npos) << d << "\n" << fin.err;
        }
        EXPECT_EQ(fin.err.find("s3cr3t"), std::string::npos) << fin.err;
        EXPECT_EQ(fin.err.find("Reinstalling"), std::string::npos) << fin.err;
        EXPECT_EQ(fin.err.rfind("plcmon-aula: ", 0), 0u) << fin.err;
    }
    const Fin ayuda = Correr({"--help"}, {}, AULA_PATH);
    EXPECT_EQ(ayuda.codigo, 0);
}

TEST(ArranqueAula, SigintAndSigtermEndItWithExitZero) {
    for (const int senal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(senal);
        const int nulo = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        // A broker nobody serves: the window runs on, trying to reach it.
        // Qt's own options and their values pass through to Qt.
        const pid_t pid = Lanzar({"-geometry", "640x480", "mqtt://127.0.0.1:1"},
                                 {"QT_QPA_PLATFORM=offscreen"}, nulo, AULA_PATH);
        ::close(nulo);
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(500ms);
        int estado = 0;
        ASSERT_EQ(::waitpid(pid, &estado, WNOHANG), 0) << "ended before it was asked to";
        ASSERT_EQ(::kill(pid, senal), 0);
        const Fin fin = Esperar(pid);
        EXPECT_FALSE(fin.senal) << "killed by signal " << fin.codigo;
        EXPECT_EQ(fin.codigo, 0);
    }
}

// A trace (here on standard error) into a pipe nobody reads any more: the
// first line fails to go out, and the program runs on until it is asked to end.
TEST_F(Arranque, AClosedOutputIsAFailedWriteNotTheEnd) {
    int tubo[2];
    ASSERT_EQ(::pipe2(tubo, O_CLOEXEC), 0);
    ::close(tubo[0]);
    const pid_t pid = Lanzar({"--trace", "--port", "COM2=/dev/null"}, {"QT_QPA_PLATFORM=offscreen"}, tubo[1]);
    ::close(tubo[1]);
    ASSERT_GT(pid, 0);
    const auto hasta = std::chrono::steady_clock::now() + kPlazo;
    int estado = 0;
    bool acabado = false;
    while (!Captura(pid, SIGTERM) && std::chrono::steady_clock::now() < hasta) {
        if (::waitpid(pid, &estado, WNOHANG) == pid) {
            acabado = true;
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    if (acabado) {
        FAIL() << (WIFSIGNALED(estado) ? "killed by signal " + std::to_string(WTERMSIG(estado))
                                       : "ended with " + std::to_string(WEXITSTATUS(estado)));
    }
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    const Fin fin = Esperar(pid);
    EXPECT_FALSE(fin.senal) << "killed by signal " << fin.codigo;
    EXPECT_EQ(fin.codigo, 0);
}

// The check that comes before Qt is asked for a display at all.
TEST(Pantalla, OnlyNoPlatformAndNoDisplayIsKnownToFailBeforeTrying) {
    struct Caso {
        TPantalla p;
        bool falta;
    };
    const Caso casos[] = {
        {{"", false, "", false, ""}, true},           {{"", false, ":0", false, ""}, false},
        {{"", false, "", false, "wayland-0"}, false}, {{"offscreen", false, "", false, ""}, false},
        {{"xcb", true, "", false, ""}, false}, // Qt's own words will tell
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.p.plataforma + "|" + c.p.display + "|" + c.p.waylandDisplay);
        EXPECT_EQ(!FaltaPantalla(c.p).empty(), c.falta);
    }
}

TEST(Pantalla, QtsWordsBecomeAPlainMessageNamingTheVariable) {
    const std::string finQt = "This application failed to start because no Qt platform plugin could be "
                              "initialized. Reinstalling the application may fix this problem.\n\n"
                              "Available platform plugins are: minimal, offscreen, xcb.\n";
    struct Caso {
        const char* nombre;
        TPantalla p;
        Lista avisos;
        Lista dice;
    };
    const Caso casos[] = {
        {"no DISPLAY",
         {"", false, "", false, ""},
         {"could not connect to display ",
          "Could not load the Qt platform plugin \"xcb\" in \"\" even though it was found."},
         {"DISPLAY is not set", "QT_QPA_PLATFORM=offscreen"}},
        {"DISPLAY nobody serves",
         {"", false, ":5", false, ""},
         {"could not connect to display :5"},
         {"\":5\" named by DISPLAY"}},
        {"-display nobody serves",
         {"", false, "host:1", true, ""},
         {"could not connect to display host:1"},
         {"-display"}},
        {"Wayland",
         {"wayland", false, "", false, "wayland-9"},
         {"Failed to create wl_display (No such file or directory)"},
         {"\"wayland-9\" named by WAYLAND_DISPLAY"}},
        {"not installed",
         {"vnk", false, "", false, ""},
         {"Could not find the Qt platform plugin \"vnk\" in \"\""},
         {"\"vnk\" chosen by QT_QPA_PLATFORM is not installed", "installed: minimal, offscreen, xcb"}},
        {"anything else",
         {"eglfs", true, "", false, ""},
         {"EGL not available"},
         {"\"eglfs\"", "-platform", "EGL not available"}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        const std::string texto = TextoFalloPlataforma(c.p, c.avisos, finQt);
        for (const std::string& d : c.dice) {
            EXPECT_NE(texto.find(d), std::string::npos) << d << "\n" << texto;
        }
        EXPECT_EQ(texto.find("Reinstalling"), std::string::npos) << texto;
    }
}

} // namespace
} // namespace plcmon::shell

namespace plcmon::arranque {
namespace {

// A Spanish locale built for the test, since a fresh system may have none
// generated; empty when the locale sources are not installed.
std::string LocaleEspanol(const std::filesystem::path& dir) {
    const std::string orden =
        "localedef -i es_ES -f UTF-8 '" + (dir / "es_ES.UTF-8").string() + "' >/dev/null 2>&1";
    if (std::system(orden.c_str()) != 0 && !std::filesystem::exists(dir / "es_ES.UTF-8")) {
        return {};
    }
    return dir.string();
}

// Under a Spanish locale the system's reasons come in Spanish, and numbers
// for machines keep their point.
TEST(Idioma, TheSystemsReasonInTheUsersLanguageAndNumbersWithAPoint) {
    const auto dir = std::filesystem::temp_directory_path() / ("plcmon-locale-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string locpath = LocaleEspanol(dir);
    if (locpath.empty()) {
        std::filesystem::remove_all(dir);
        GTEST_SKIP() << "no es_ES locale can be built here (the locales package is missing)";
    }
    const char* antesLocpath = std::getenv("LOCPATH");
    const char* antesLcAll = std::getenv("LC_ALL");
    const std::string guardaLocpath = antesLocpath ? antesLocpath : "";
    const std::string guardaLcAll = antesLcAll ? antesLcAll : "";
    ::setenv("LOCPATH", locpath.c_str(), 1);
    ::setenv("LC_ALL", "es_ES.UTF-8", 1);
    FijarIdioma();
    const std::string razon = std::strerror(ENOENT);
    char numero[32];
    std::snprintf(numero, sizeof numero, "%.1f", 49.75);
    const std::string mensajes = std::setlocale(LC_MESSAGES, nullptr);
    // Whatever the locale, the JSON a station publishes keeps its point
    // (Qt's own start-up sets every category from the environment).
    std::setlocale(LC_ALL, "es_ES.UTF-8");
    publicacion::TResumenLinea linea;
    linea.sondeosPorSegundo = 49.75;
    linea.vueltaMediana = 12.0;
    const std::string json = publicacion::JsonLinea(linea);
    // Back to how the other tests run.
    std::setlocale(LC_ALL, "C");
    antesLocpath ? ::setenv("LOCPATH", guardaLocpath.c_str(), 1) : ::unsetenv("LOCPATH");
    antesLcAll ? ::setenv("LC_ALL", guardaLcAll.c_str(), 1) : ::unsetenv("LC_ALL");
    std::filesystem::remove_all(dir);

    EXPECT_EQ(mensajes, "es_ES.UTF-8");
    EXPECT_EQ(razon, "No existe el fichero o el directorio");
    EXPECT_STREQ(numero, "49.8");
    EXPECT_NE(json.find("\"sondeos_s\":49.8,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"vuelta_mediana_ms\":12.0,"), std::string::npos) << json;
}

} // namespace
} // namespace plcmon::arranque
