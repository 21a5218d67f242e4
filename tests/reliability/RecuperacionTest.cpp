// Unplugging: the device behind the port goes away and comes back at the
// same path. The port stays open for the program, calls fail as they always
// did while it is away, and work again by themselves once it is back.
#include "link/Enlace.h"
#include "platform/Exception.h"
#include "platform/QuitRequest.h"
#include "platform/TtyDriver.h"
#include "shell/Form1.h"
#include "shell/Puesto.h"
#include "support/Respondedor.h"
#include "support/TempDir.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include <termios.h>

namespace plcmon::reliability {
namespace {

using namespace std::chrono_literals;
using platform::Espera;
using testsupport::Accion;
using testsupport::Enlazar;
using testsupport::Respondedor;
using testsupport::RespuestaBuena;

// The folder of a test's link to its pty.
class TempDir : public testsupport::TempDir {
  public:
    TempDir() : testsupport::TempDir("plcmon-recovery") {}
    std::string Enlace() const { return *this / "plc"; }
};

std::string Mensaje(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return {};
}

platform::DCB Linea(int id) {
    platform::DCB dcb;
    dcb.Id = static_cast<std::uint8_t>(id);
    dcb.BaudRate = 19200;
    dcb.ByteSize = 8;
    dcb.Parity = platform::ODDPARITY;
    dcb.StopBits = platform::TWOSTOPBITS;
    dcb.Flags = platform::fBinary;
    return dcb;
}

bool MismosAjustes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// --- the driver ------------------------------------------------------------

TEST(Recuperacion, TheDriverReopensTheSamePathWithTheSameLine) {
    platform::QuitRequest::Instance().ResetForTests();
    TempDir dir;
    auto primero = std::make_unique<testsupport::Pty>();
    Enlazar(dir.Enlace(), primero->SlavePath());
    platform::TtyDriver driver;
    driver.SetPortPath("COM2", dir.Enlace());
    const int id = driver.OpenComm("COM2", 1024, 1024);
    ASSERT_GE(id, 0) << driver.LastError();
    ASSERT_EQ(driver.SetCommState(Linea(id)), 0) << driver.LastError();

    primero->CloseSlave();
    primero->CloseMaster(); // unplugged: the slave's path vanishes
    char buffer[16];
    driver.WaitComm(id, Espera::Entrada, 1, 2000);
    EXPECT_LT(driver.ReadComm(id, buffer, 16), 0);
    EXPECT_TRUE(driver.DeviceGone(id));
    EXPECT_EQ(driver.DevicePath(id), dir.Enlace()); // still open for the caller

    // While it is away, every call fails as it would on the dead device.
    platform::COMSTAT stat;
    EXPECT_LT(driver.WriteComm(id, "x", 1), 0);
    EXPECT_NE(driver.LastError().find("gone"), std::string::npos) << driver.LastError();
    EXPECT_LT(driver.ReadComm(id, buffer, 16), 0);
    EXPECT_LT(driver.GetCommError(id, &stat), 0);
    EXPECT_LT(driver.FlushComm(id, 1), 0);
    EXPECT_TRUE(driver.DeviceGone(id));

    // Plugged in again: a new terminal at the same path.
    testsupport::Pty segundo;
    termios antes{};
    ASSERT_EQ(::tcgetattr(segundo.SlaveFd(), &antes), 0);
    Enlazar(dir.Enlace(), segundo.SlavePath());
    ASSERT_EQ(driver.WriteComm(id, "@00SC0252*\r", 11), 11) << driver.LastError();
    EXPECT_FALSE(driver.DeviceGone(id));
    EXPECT_EQ(segundo.ReadMasterUntil('\r', 2000ms), "@00SC0252*\r");
    ASSERT_TRUE(segundo.WriteMaster("ok\r"));
    driver.WaitComm(id, Espera::Entrada, 3, 2000);
    EXPECT_EQ(driver.ReadComm(id, buffer, 16), 3);

    // The line set before the outage is the new device's line.
    platform::LineSettings linea;
    ASSERT_EQ(driver.LeerAjustes(id, &linea), 0);
    EXPECT_EQ(linea.baudRate, 19200u);
    EXPECT_EQ(linea.stopBits, platform::TWOSTOPBITS);
    EXPECT_TRUE(linea.parOdd); // a pty clears PARENB but keeps PARODD

    // Closing gives the new device back its own settings.
    EXPECT_EQ(driver.CloseComm(id), 0);
    termios despues{};
    ASSERT_EQ(::tcgetattr(segundo.SlaveFd(), &despues), 0);
    EXPECT_TRUE(MismosAjustes(antes, despues));
}

TEST(Recuperacion, ClosingWhileTheDeviceIsAwayIsQuietAndFreesThePath) {
    platform::QuitRequest::Instance().ResetForTests();
    TempDir dir;
    auto pty = std::make_unique<testsupport::Pty>();
    Enlazar(dir.Enlace(), pty->SlavePath());
    platform::TtyDriver driver;
    driver.SetPortPath("COM2", dir.Enlace());
    const int id = driver.OpenComm("COM2", 1024, 1024);
    ASSERT_GE(id, 0) << driver.LastError();
    pty.reset(); // gone
    char buffer[4];
    EXPECT_LT(driver.ReadComm(id, buffer, 4), 0);
    EXPECT_EQ(driver.CloseComm(id), 0);
    EXPECT_EQ(driver.DevicePath(id), "");

    testsupport::Pty otro;
    Enlazar(dir.Enlace(), otro.SlavePath());
    const int again = driver.OpenComm("COM2", 1024, 1024); // not "already open"
    EXPECT_GE(again, 0) << driver.LastError();
    driver.CloseComm(again);
}

// --- the poll --------------------------------------------------------------

class Sondeos : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::QuitRequest::Instance().ResetForTests();
        m_driver.SetPortPath("COM2", m_dir.Enlace());
        m_com.SetPuerto(serial::pcCOM2);
    }
    std::string Sondear() {
        return Mensaje([&] { m_enlace.LeerEntradasSalidas(m_imagen); });
    }

    TempDir m_dir;
    platform::TtyDriver m_driver;
    serial::TSyncCom m_com{nullptr, m_driver};
    link::TEnlace m_enlace{m_com};
    link::TImagenES m_imagen;
};

TEST_F(Sondeos, PollingGoesOnByItselfOnceThePlcIsBack) {
    auto plc = std::make_unique<Respondedor>(m_dir.Enlace());
    m_com.Abrir();
    ASSERT_EQ(Sondear(), "");
    plc->SetGuion([](const std::string& p) {
        return p.starts_with("@00RR0000") ? Accion{"@00RR0", 0, true} : RespuestaBuena(p);
    });
    EXPECT_EQ(Sondear(), "Error de lectura");
    for (int i = 0; i < 3; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(Sondear(), "Error de escritura");
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s); // no hanging on a missing device
        EXPECT_TRUE(m_com.Conectado());
    }
    plc = std::make_unique<Respondedor>(m_dir.Enlace());
    m_imagen = {};
    EXPECT_EQ(Sondear(), "");
    EXPECT_TRUE(m_imagen.EntradaMarcha && m_imagen.SalidaVenturi);
    EXPECT_GE(plc->Peticiones().size(), 2U);
}

// plcsim hangs up after N replies; the same --link, restarted, brings the
// line back with no action on our side.
TEST_F(Sondeos, PlcsimHangingUpAndRestartedAtTheSameLink) {
    const QString enlace = QString::fromStdString(m_dir.Enlace());
    auto arrancar = [&](QProcess& p, QStringList extra) {
        p.start(QStringLiteral(PLCSIM_PATH), QStringList{"--link", enlace} + extra);
        ASSERT_TRUE(p.waitForStarted(5000));
        ASSERT_TRUE(p.waitForReadyRead(5000));
        ASSERT_TRUE(p.readLine().startsWith("ready "));
    };
    auto parar = [](QProcess& p) {
        p.closeWriteChannel();
        if (!p.waitForFinished(5000)) {
            p.kill();
            p.waitForFinished(2000);
        }
    };

    QProcess primero;
    arrancar(primero, {"--fault", "hangup-after=5"});
    m_com.Abrir();
    int buenos = 0;
    std::string fallo;
    for (int i = 0; i < 20 && fallo.empty(); ++i) {
        fallo = Sondear();
        buenos += fallo.empty() ? 1 : 0;
    }
    EXPECT_GE(buenos, 2); // five replies: two whole polls
    EXPECT_TRUE(fallo == "Error de lectura" || fallo == "Error de escritura" || fallo == "Timeout") << fallo;
    parar(primero);
    EXPECT_NE(Sondear(), "");

    QProcess segundo;
    arrancar(segundo, {});
    EXPECT_EQ(Sondear(), "");
    EXPECT_EQ(Sondear(), "");
    EXPECT_TRUE(m_com.Conectado());
    m_com.Cerrar();
    parar(segundo);
}

// --- the main window ---------------------------------------------------------

TEST(VentanaRecuperacion, AWholeOutageShowsOneBoxAndPollingResumesAlone) {
    platform::QuitRequest::Instance().ResetForTests();
    TempDir dir;
    auto plc = std::make_unique<Respondedor>(dir.Enlace());
    platform::DefaultTtyDriver().SetPortPath("COM2", dir.Enlace());
    auto puesto = std::make_unique<shell::TPuesto>(platform::DefaultDriver());
    auto form1 = std::make_unique<shell::TForm1>(*puesto);
    form1->show();
    form1->conectar1()->trigger();
    ASSERT_TRUE(puesto->Com().Conectado());
    emit form1->ModoMonitor1()->aboutToShow();
    form1->Comunicar1()->trigger();
    const link::TImagenES& io = form1->Sinoptico().ImagenES();
    ASSERT_TRUE(QTest::qWaitFor([&] { return io.EntradaMarcha && io.SalidaVenturi; }, 5000));
    EXPECT_EQ(form1->Guardia().CajasMostradas(), 0);

    // Pulled in the middle of a reply: "Error de lectura" first, then the
    // polls of the outage fail on their writes.
    plc->SetGuion([](const std::string& p) {
        return p.starts_with("@00RR0000") ? Accion{"@00RR0", 0, true} : RespuestaBuena(p);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return form1->Guardia().CajaAbierta(); }, 5000));
    QTest::qWait(300);
    form1->Guardia().Caja()->button(QMessageBox::Ok)->click(); // the user closes it mid-outage
    QTest::qWait(600);                                         // some thirty failing polls
    EXPECT_EQ(form1->Guardia().CajasMostradas(), 1);
    EXPECT_FALSE(form1->Guardia().CajaAbierta());

    // Plugged in again: polling goes on with no one touching anything.
    // This PLC reports every bit off, so its polls are told from the old ones.
    plc = std::make_unique<Respondedor>(dir.Enlace(), [](const std::string& p) {
        return p.starts_with("@00RR") ? Accion{"@00RR00000040*\r"} : RespuestaBuena(p);
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return io == link::TImagenES{}; }, 5000));
    EXPECT_TRUE(puesto->Com().Conectado());
    EXPECT_EQ(form1->Guardia().CajasMostradas(), 1);

    form1->Desconectar1()->trigger();
    EXPECT_FALSE(puesto->Com().Conectado());
    form1.reset();
    puesto.reset();
    platform::DefaultTtyDriver().Ports().Reset();
}

} // namespace
} // namespace plcmon::reliability
