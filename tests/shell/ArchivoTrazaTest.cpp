// The --trace sink: opening never blocks, every failure names the system's
// reason, a stalled reader costs lines and never the program, and lines from
// two threads never mix.
#include "shell/ArchivoTraza.h"
#include "platform/QuitRequest.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plcmon::shell {
namespace {

namespace fs = std::filesystem;

class TrazaTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string plantilla = plcmon::testsupport::TempRoot() + "/plcmon-traza-XXXXXX";
        ASSERT_NE(::mkdtemp(plantilla.data()), nullptr);
        m_dir = plantilla;
        ::sigaction(SIGPIPE, nullptr, &m_sigpipe);
        platform::QuitRequest::IgnoreBrokenPipe(); // as the program does
    }
    void TearDown() override {
        ::sigaction(SIGPIPE, &m_sigpipe, nullptr);
        fs::remove_all(m_dir);
    }
    std::string Fifo() {
        const std::string ruta = m_dir + "/fifo";
        EXPECT_EQ(::mkfifo(ruta.c_str(), 0600), 0);
        return ruta;
    }
    static std::vector<std::string> Lineas(const std::string& texto) {
        std::vector<std::string> lineas;
        std::size_t desde = 0;
        for (std::size_t fin; (fin = texto.find('\n', desde)) != std::string::npos; desde = fin + 1) {
            lineas.push_back(texto.substr(desde, fin - desde));
        }
        EXPECT_EQ(desde, texto.size()) << "a line without its end";
        return lineas;
    }
    static std::string LeerTodo(int fd) {
        std::string todo;
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
            todo.append(buffer, std::size_t(n));
        }
        return todo;
    }

    std::string m_dir;
    struct sigaction m_sigpipe = {};
};

TEST_F(TrazaTest, AFifoWithoutReaderFailsAtOnceAndSaysSo) {
    const std::string fifo = Fifo();
    TArchivoTraza traza;
    EXPECT_FALSE(traza.Abrir(fifo)); // returns: it does not wait for a reader
    EXPECT_FALSE(traza.Activa());
    EXPECT_NE(traza.Error().find(fifo), std::string::npos) << traza.Error();
    EXPECT_NE(traza.Error().find("no program is reading"), std::string::npos) << traza.Error();
    EXPECT_NE(traza.Error().find(std::strerror(ENXIO)), std::string::npos) << traza.Error();
}

TEST_F(TrazaTest, EveryFileThatCannotBeOpenedNamesTheSystemsReason) {
    fs::create_directory(m_dir + "/carpeta");
    struct Caso {
        std::string ruta;
        int err;
    };
    const Caso casos[] = {
        {m_dir + "/no/existe.log", ENOENT},
        {m_dir + "/carpeta", EISDIR},
        {m_dir + "/carpeta/../no/x", ENOENT},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.ruta);
        TArchivoTraza traza;
        EXPECT_FALSE(traza.Abrir(c.ruta));
        EXPECT_EQ(traza.Error(), "cannot write the trace to " + c.ruta + ": " + std::strerror(c.err));
    }
}

TEST_F(TrazaTest, AStalledReaderCostsLinesNotTheProgramAndTheLossIsTold) {
    const std::string fifo = Fifo();
    const int lector = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(lector, 0);
    TArchivoTraza traza;
    ASSERT_TRUE(traza.Abrir(fifo));
    // Far more than a pipe holds; nobody reads meanwhile. Every call returns.
    const std::string relleno(200, 'x');
    const int total = 2000;
    for (int i = 0; i < total; ++i) {
        traza.Linea(std::to_string(i) + " " + relleno);
    }
    const long perdidas = traza.Perdidas();
    EXPECT_GT(perdidas, 0);
    EXPECT_TRUE(traza.Activa());

    std::string leido = LeerTodo(lector);
    traza.Linea("after");
    leido += LeerTodo(lector);
    ::close(lector);

    const std::vector<std::string> lineas = Lineas(leido);
    ASSERT_GE(lineas.size(), 2u);
    // What went out is whole lines in order, then the count of the lost
    // ones, then the line that came once the reader caught up.
    int siguiente = 0;
    for (std::size_t i = 0; i + 2 < lineas.size(); ++i) {
        ASSERT_EQ(lineas[i], std::to_string(siguiente) + " " + relleno) << "line " << i;
        ++siguiente;
    }
    EXPECT_EQ(siguiente + perdidas, total);
    EXPECT_EQ(lineas[lineas.size() - 2], std::string(10, ' ') + " .. " + std::to_string(perdidas) +
                                             " lines of the trace lost: the output was not being read");
    EXPECT_EQ(lineas.back(), "after");
}

TEST_F(TrazaTest, AReaderThatGoesAwayEndsTheTraceOnceWithItsReason) {
    const std::string fifo = Fifo();
    const int lector = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(lector, 0);
    TArchivoTraza traza;
    ASSERT_TRUE(traza.Abrir(fifo));
    std::vector<std::string> avisos;
    traza.SetAviso([&](const std::string& a) { avisos.push_back(a); });
    traza.Linea("one");
    EXPECT_EQ(LeerTodo(lector), "one\n");
    ::close(lector);

    traza.Linea("two"); // EPIPE, and the process lives on
    traza.Linea("three");
    EXPECT_FALSE(traza.Activa());
    ASSERT_EQ(avisos.size(), 1u);
    EXPECT_EQ(avisos[0], "the trace to " + fifo + " stops here: " + std::strerror(EPIPE));
    EXPECT_EQ(traza.Error(), avisos[0]);
}

TEST_F(TrazaTest, LinesFromTwoThreadsNeverMix) {
    const std::string ruta = m_dir + "/traza.log";
    TArchivoTraza traza;
    ASSERT_TRUE(traza.Abrir(ruta));
    const int porHilo = 3000;
    auto escribir = [&](char quien) {
        for (int i = 0; i < porHilo; ++i) {
            traza.Linea(std::string(1, quien) + " " + std::to_string(i) + " " + std::string(40, quien));
        }
    };
    std::thread enlace(escribir, 'E');
    escribir('G');
    enlace.join();

    std::ifstream in(ruta);
    int siguiente[2] = {0, 0};
    int lineas = 0;
    for (std::string linea; std::getline(in, linea); ++lineas) {
        ASSERT_GE(linea.size(), 1u);
        const char quien = linea[0];
        ASSERT_TRUE(quien == 'E' || quien == 'G') << linea;
        int& n = siguiente[quien == 'E' ? 0 : 1];
        ASSERT_EQ(linea, std::string(1, quien) + " " + std::to_string(n) + " " + std::string(40, quien));
        ++n;
    }
    EXPECT_EQ(lineas, 2 * porHilo);
    EXPECT_EQ(traza.Perdidas(), 0);
}

TEST_F(TrazaTest, AFileIsAppendedTo) {
    const std::string ruta = m_dir + "/traza.log";
    { std::ofstream(ruta) << "earlier run\n"; }
    TArchivoTraza traza;
    ASSERT_TRUE(traza.Abrir(ruta));
    traza.Fallo(1234, "Timeout", "COM2: no character within 300 ms after \"\"");
    std::ifstream in(ruta);
    std::string todo((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(todo, "earlier run\n      1234 !! Timeout (COM2: no character within 300 ms after \"\")\n");
}

} // namespace
} // namespace plcmon::shell
