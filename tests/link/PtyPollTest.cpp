// The link over a real tty: the code under test opens a pty slave as COM2,
// a thread plays the PLC on the master.
#include "link/Enlace.h"
#include "link/Ordenes.h"
#include "link/Trama.h"
#include "platform/Exception.h"
#include "platform/QuitRequest.h"
#include "platform/TtyDriver.h"
#include "support/Casos.h"
#include "support/Pty.h"

#include <gtest/gtest.h>

#include <sys/ioctl.h>

#include <chrono>
#include <ctime>
#include <thread>

namespace plcmon::link {
namespace {

using namespace std::chrono_literals;

// CPU time of the calling thread alone, in milliseconds: 0 s and 2,500,000 ns give 2.5. Other
// threads do not count, and neither does time spent asleep.
double CpuMsDelHilo() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The members' order matters: com is built on driver, and enlace on com. They are destroyed in
// reverse, so none outlives what it refers to.
class PtyLinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The quit request is a single instance for the process, so each test starts by resetting
        // what an earlier one may have left.
        platform::QuitRequest::Instance().ResetForTests();
        driver.SetPortPath("COM2", pty.SlavePath());
        com.SetPuerto(serial::pcCOM2);
        com.SetBitsDatos(7);
        com.SetBitsStop(2);
        com.SetParidad(serial::pcPar);
        com.Abrir();
    }

    testsupport::Pty pty;
    platform::TtyDriver driver;
    serial::TSyncCom com{nullptr, driver};
    TEnlace enlace{com};
};

TEST_F(PtyLinkTest, FullPollOverAPseudoTerminal) {
    std::string primera, segunda;
    std::thread plc([&] {
        // The limit of 5 s lets the thread end, and the join return, even if the poll never writes
        // its frame.
        primera = pty.ReadMasterUntil('\r', 5000ms);
        pty.WriteMaster("@00RR0080254F*\r");
        segunda = pty.ReadMasterUntil('\r', 5000ms);
        pty.WriteMaster("@00RR00003043*\r");
    });
    TImagenES imagen;
    imagen.EntradaParo = true; // cleared by this poll
    std::string fallo;
    // The exception is held until after the join: leaving the test with the thread still joinable
    // would end the whole process. The join also makes it sound to read the two strings the thread
    // wrote.
    try {
        enlace.LeerEntradasSalidas(imagen);
    } catch (const Exception& e) {
        fallo = e.Message() + " " + e.Detail();
    }
    plc.join();
    EXPECT_EQ(fallo, "");
    EXPECT_EQ(primera, "@00RR0000000141*\r");
    EXPECT_EQ(segunda, "@00RR0100000140*\r");

    EXPECT_TRUE(imagen == testsupport::ImagenEjemplo());
}

// The stale text starts with a complete reply whose FCS is wrong, 13 instead of 50. Were it not
// flushed, the exchange would take it for its answer and fail.
TEST_F(PtyLinkTest, StaleBytesOnTheLineAreFlushedBeforeTheExchange) {
    const std::string stale = "@00SC0013*\rgarbage";
    ASSERT_TRUE(pty.WriteMaster(stale));
    // FIONREAD can lag the master's write: wait until the slave holds it all.
    int enCola = 0;
    // Waits at most 400 times 5 ms, 2 s in all, for the 18 bytes. Bytes arriving after the flush
    // would spoil the exchange.
    for (int i = 0; i < 400 && enCola < static_cast<int>(stale.size()); ++i) {
        std::this_thread::sleep_for(5ms);
        ASSERT_EQ(::ioctl(pty.SlaveFd(), FIONREAD, &enCola), 0);
    }
    ASSERT_EQ(enCola, static_cast<int>(stale.size()));
    std::thread plc([&] {
        // Answering only once the frame has arrived keeps the good reply from being flushed along
        // with the stale bytes.
        pty.ReadMasterUntil('\r', 5000ms);
        pty.WriteMaster("@00SC0050*\r");
    });
    std::string respuesta;
    EXPECT_NO_THROW(respuesta = enlace.EnviarOrden(FormarTrama(kModoProgram)));
    plc.join();
    // The reply comes back without its carriage return. It equals the frame sent, yet for program
    // mode it is a good answer.
    EXPECT_EQ(respuesta, "@00SC0050*");
}

TEST_F(PtyLinkTest, SilentPlcTimesOutWhileTheWaitSleeps) {
    const double cpu0 = CpuMsDelHilo();
    const auto t0 = std::chrono::steady_clock::now();
    std::string mensaje;
    try {
        enlace.ModoMonitor();
    } catch (const Exception& e) {
        mensaje = e.Message();
    }
    const auto transcurrido = std::chrono::steady_clock::now() - t0;
    const double cpu = CpuMsDelHilo() - cpu0;
    EXPECT_EQ(mensaje, "Timeout");
    // The frame waits in the terminal's buffer, so it can be read after the time-out to show that
    // the command did go out.
    EXPECT_EQ(pty.ReadMasterUntil('\r', 2000ms), "@00SC0252*\r");
    EXPECT_GE(transcurrido, 290ms);
    // A spinning wait would burn about the whole 300 ms; sleeping costs next
    // to nothing. The bound is loose on purpose (sanitizers, loaded hosts).
    EXPECT_LT(cpu, 60.0) << "CPU ms spent in a 300 ms wait";
}

// A peer that has gone must show as a read error and not as a time-out. A hung-up terminal keeps
// reporting itself ready, so a wait that merely tried again would spin; the CPU bound catches
// that.
TEST_F(PtyLinkTest, HangUpOfThePeerIsAReadError) {
    pty.CloseMaster();
    const double cpu0 = CpuMsDelHilo();
    std::string mensaje;
    try {
        com.Leer(1, 300);
    } catch (const Exception& e) {
        mensaje = e.Message();
    }
    EXPECT_EQ(mensaje, "Error de lectura");
    EXPECT_LT(CpuMsDelHilo() - cpu0, 60.0);
}

} // namespace
} // namespace plcmon::link
