// Quitting: SIGTERM, SIGINT or the application's own request end a read that
// waits at once, and the program ends with code 0 and the port as it found it.
#include "platform/QuitRequest.h"
#include "platform/TtyDriver.h"
#include "serial/TSyncCom.h"
#include "support/Pty.h"

#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <ostream>
#include <thread>

#include <termios.h>
#include <unistd.h>

namespace plcmon::reliability {
namespace {

using namespace std::chrono_literals;

bool MismosAjustes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

struct Aviso {
    const char* nombre;
    std::function<void()> avisar;
};

// gtest prints a parameter it cannot print as its bytes, which hold
// addresses: a test's name would change from run to run.
void PrintTo(const Aviso& p, std::ostream* os) {
    *os << p.nombre;
}

class SalidaDuranteLectura : public ::testing::TestWithParam<Aviso> {
  protected:
    void SetUp() override { platform::QuitRequest::Instance().ResetForTests(); }
    void TearDown() override { platform::QuitRequest::Instance().ResetForTests(); }
};

TEST_P(SalidaDuranteLectura, EndsTheWaitAtOnceAndCerrarRestoresTheDevice) {
    platform::QuitRequest::Instance().InstallSignalHandlers();
    testsupport::Pty pty;
    termios antes{};
    ASSERT_EQ(::tcgetattr(pty.SlaveFd(), &antes), 0);
    platform::TtyDriver driver;
    driver.SetPortPath("COM2", pty.SlavePath());
    serial::TSyncCom com(nullptr, driver);
    com.SetPuerto(serial::pcCOM2);
    com.SetBitsDatos(7);
    com.SetBitsStop(2);
    com.SetParidad(serial::pcPar);
    com.Abrir();

    std::string leido = "not yet";
    std::chrono::steady_clock::duration duracion{};
    std::thread lector([&] {
        const auto t0 = std::chrono::steady_clock::now();
        leido = com.Leer(1, 5000);
        duracion = std::chrono::steady_clock::now() - t0;
    });
    std::this_thread::sleep_for(100ms); // the read is asleep by now
    GetParam().avisar();
    lector.join();
    EXPECT_EQ(leido, "");
    EXPECT_LT(duracion, 1s); // far from the 5 s it would have waited

    com.Cerrar();
    termios despues{};
    ASSERT_EQ(::tcgetattr(pty.SlaveFd(), &despues), 0);
    EXPECT_TRUE(MismosAjustes(antes, despues));
}

INSTANTIATE_TEST_SUITE_P(
    Avisos, SalidaDuranteLectura,
    ::testing::Values(Aviso{"Request", [] { platform::QuitRequest::Instance().Request(); }},
                      Aviso{"SIGTERM", [] { ::kill(::getpid(), SIGTERM); }},
                      Aviso{"SIGINT", [] { ::kill(::getpid(), SIGINT); }}),
    [](const ::testing::TestParamInfo<Aviso>& p) { return std::string(p.param.nombre); });

// The built program, asked to end by a signal.
class SalidaPrograma : public ::testing::TestWithParam<int> {};

TEST_P(SalidaPrograma, ExitsWithCodeZeroAndLeavesThePortAsItWas) {
    testsupport::Pty pty;
    termios antes{};
    ASSERT_EQ(::tcgetattr(pty.SlaveFd(), &antes), 0);
    QProcess plcmon;
    plcmon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    plcmon.start(QStringLiteral(PLCMON_PATH),
                 {"--port", QString::fromStdString("COM2=" + pty.SlavePath()), "-platform", "offscreen"});
    ASSERT_TRUE(plcmon.waitForStarted(5000));
    QTest::qWait(1500); // up and in its event loop
    ASSERT_EQ(plcmon.state(), QProcess::Running);
    ASSERT_EQ(::kill(static_cast<pid_t>(plcmon.processId()), GetParam()), 0);
    ASSERT_TRUE(plcmon.waitForFinished(2000)) << "still running 2 s after the signal";
    EXPECT_EQ(plcmon.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(plcmon.exitCode(), 0);
    termios despues{};
    ASSERT_EQ(::tcgetattr(pty.SlaveFd(), &despues), 0);
    EXPECT_TRUE(MismosAjustes(antes, despues));
}

INSTANTIATE_TEST_SUITE_P(Senales, SalidaPrograma, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& p) {
                             return std::string(p.param == SIGTERM ? "SIGTERM" : "SIGINT");
                         });

} // namespace
} // namespace plcmon::reliability
