// The error box as the user meets it: its text and the system's reason
// beneath it, and "open" meaning really shown, however a box ends.
#include "shell/Guardia.h"
#include "platform/Exception.h"
#include "platform/QuitRequest.h"
#include "platform/TtyDriver.h"
#include "serial/TSyncCom.h"
#include "support/Pty.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace plcmon::shell {
namespace {

class GuardiaTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::QuitRequest::Instance().ResetForTests();
        ventana = std::make_unique<QWidget>();
        guardia = new TGuardia(ventana.get());
    }
    void TearDown() override {
        if (QMessageBox* caja = guardia->Caja()) {
            caja->close();
        }
        ventana.reset();
        QApplication::processEvents();
    }
    void Falla(const std::string& mensaje, const std::string& detalle = {}) {
        EXPECT_FALSE(guardia->Ejecutar([&] { throw Exception(mensaje, detalle); }));
    }
    // The box shows once the failing event is over.
    QMessageBox* CajaVisible() {
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return guardia->Caja() != nullptr && guardia->Caja()->isVisible(); }, 5000));
        return guardia->Caja();
    }

    std::unique_ptr<QWidget> ventana;
    TGuardia* guardia = nullptr;
};

struct Final {
    const char* nombre;
    std::function<void(QMessageBox*)> cerrar;
};

// gtest prints a parameter it cannot print as its bytes, which hold
// addresses: a test's name would change from run to run.
void PrintTo(const Final& p, std::ostream* os) {
    *os << p.nombre;
}

class FinDeCaja : public GuardiaTest, public ::testing::WithParamInterface<Final> {};

TEST_P(FinDeCaja, HowEverABoxEndsTheNextFailureIsBoxedAgain) {
    Falla("Puerto no disponible");
    EXPECT_TRUE(guardia->CajaAbierta()); // open from the start, while it waits to show
    QMessageBox* caja = CajaVisible();
    ASSERT_NE(caja, nullptr);
    Falla("Timeout"); // while it is open: traced, not boxed
    EXPECT_EQ(guardia->CajasMostradas(), 1);

    GetParam().cerrar(caja);
    QApplication::processEvents();
    EXPECT_FALSE(guardia->CajaAbierta());

    Falla("Error de lectura");
    EXPECT_EQ(guardia->CajasMostradas(), 2);
    QMessageBox* nueva = CajaVisible();
    ASSERT_NE(nueva, nullptr);
    EXPECT_EQ(nueva->text(), QStringLiteral("Error de lectura"));
}

INSTANTIATE_TEST_SUITE_P(
    Maneras, FinDeCaja,
    ::testing::Values(Final{"OkButton", [](QMessageBox* c) { c->button(QMessageBox::Ok)->click(); }},
                      Final{"Close", [](QMessageBox* c) { c->close(); }},
                      Final{"Hide", [](QMessageBox* c) { c->hide(); }},
                      Final{"Done", [](QMessageBox* c) { c->done(QMessageBox::Ok); }},
                      Final{"SyntheticReturn", [](QMessageBox* c) { QTest::keyClick(c, Qt::Key_Return); }},
                      Final{"SyntheticEscape", [](QMessageBox* c) { QTest::keyClick(c, Qt::Key_Escape); }}),
    [](const ::testing::TestParamInfo<Final>& p) { return std::string(p.param.nombre); });

TEST_F(GuardiaTest, TheBoxKeepsItsMessageAndShowsTheSystemsReasonSmallerBeneath) {
    Falla("Puerto no disponible", "COM2: /dev/ttyUSB3: open: No such file or directory <CR>");
    QMessageBox* caja = CajaVisible();
    ASSERT_NE(caja, nullptr);
    EXPECT_EQ(caja->text(), QStringLiteral("Puerto no disponible"));
    // The system's reason as the C library gave it; the rest in Spanish.
    EXPECT_EQ(caja->informativeText(),
              QStringLiteral("COM2 (/dev/ttyUSB3): al abrir: No such file or directory <CR>"));
    auto* principal = caja->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    auto* segunda = caja->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(principal, nullptr);
    ASSERT_NE(segunda, nullptr);
    EXPECT_TRUE(segunda->isVisible());
    EXPECT_LT(QFontInfo(segunda->font()).pixelSize(), QFontInfo(principal->font()).pixelSize());
    EXPECT_EQ(segunda->textFormat(), Qt::PlainText); // "<CR>" is no markup
}

TEST_F(GuardiaTest, AFailureWithoutDetailHasNoSecondLine) {
    Falla("Timeout");
    QMessageBox* caja = CajaVisible();
    ASSERT_NE(caja, nullptr);
    EXPECT_TRUE(caja->informativeText().isEmpty());
}

// The box of a silent PLC names the device as the others do, and once a late
// reply comes (also while the box is up) says that the PLC answers, late.
TEST_F(GuardiaTest, ATimeoutNamesTheDeviceAndSaysWhenThePlcAnswersLate) {
    std::int32_t tardia = -1;
    guardia->SetDispositivo(
        [] { return std::string("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"); });
    guardia->SetTardia([&] { return tardia; });
    Falla("Timeout", "COM2: no character within 300 ms after \"\"");
    QMessageBox* caja = CajaVisible();
    ASSERT_NE(caja, nullptr);
    EXPECT_EQ(
        caja->informativeText(),
        QString::fromUtf8("COM2 (/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0): ningún "
                          "carácter en 300 ms"));
    // Wide enough for the line: the path is never broken at one of its slashes.
    auto* segunda = caja->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(segunda, nullptr);
    EXPECT_GE(segunda->width(), QFontMetrics(segunda->font()).horizontalAdvance(caja->informativeText()));

    tardia = 412; // the reply came after its time-out
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return caja->informativeText().contains(QStringLiteral("412 ms")); }, 5000));
    EXPECT_TRUE(caja->informativeText().endsWith(
        QString::fromUtf8("El autómata responde tarde: la última respuesta llegó a 412 ms.")))
        << caja->informativeText().toStdString();
    QApplication::processEvents();
    for (const QString& renglon : caja->informativeText().split(QLatin1Char('\n'))) {
        EXPECT_GE(segunda->width(), QFontMetrics(segunda->font()).horizontalAdvance(renglon));
    }
}

// The box blocks the window it belongs to, not the one where the fault is
// looked into.
TEST_F(GuardiaTest, TheBoxLeavesOtherWindowsUsable) {
    ventana->show();
    QWidget otra;
    auto* boton = new QPushButton(QStringLiteral("Pausa"), &otra);
    boton->setCheckable(true);
    otra.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&otra));
    Falla("Timeout");
    QMessageBox* caja = CajaVisible();
    ASSERT_NE(caja, nullptr);
    EXPECT_EQ(caja->windowModality(), Qt::WindowModal);
    EXPECT_EQ(caja->parentWidget(), ventana.get());
    // Through the window system's way in, where modality blocks input.
    QTest::mouseClick(otra.windowHandle(), Qt::LeftButton, {}, boton->mapTo(&otra, boton->rect().center()));
    QApplication::processEvents();
    EXPECT_TRUE(boton->isChecked()) << "the other window took no click while the box was up";
}

// "El puerto ya está abierto" through the real driver on a pseudo-terminal:
// the box says who holds the port and names the device.
TEST_F(GuardiaTest, APortThatIsHeldSaysByWhom) {
    testsupport::Pty pty;
    struct Caso {
        const char* nombre;
        std::function<std::function<void()>()> ocupar; // holds the device; returns how to let it go
        const char* quien;
    };
    const Caso casos[] = {
        {"another program",
         [&] {
             // A lock of its own open file: to the driver that is someone else.
             const int fd = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
             EXPECT_GE(fd, 0);
             EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
             return std::function<void()>([fd] { ::close(fd); });
         },
         "Otro programa tiene abierto el puerto."},
        {"this program",
         [&] {
             auto driver = std::make_shared<platform::TtyDriver>();
             driver->SetPortPath("COM3", pty.SlavePath());
             auto com = std::make_shared<serial::TSyncCom>(nullptr, *driver);
             com->SetPuerto(serial::pcCOM3);
             com->Abrir();
             return std::function<void()>([driver, com] { com->Cerrar(); });
         },
         "Este programa ya tiene abierto ese dispositivo."},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        const auto soltar = c.ocupar();
        platform::TtyDriver driver;
        driver.SetPortPath("COM2", pty.SlavePath());
        serial::TSyncCom com(nullptr, driver);
        com.SetPuerto(serial::pcCOM2);
        const int antes = guardia->CajasMostradas();
        EXPECT_FALSE(guardia->Ejecutar([&] { com.Abrir(); }));
        soltar();
        ASSERT_EQ(guardia->CajasMostradas(), antes + 1);
        QMessageBox* caja = CajaVisible();
        ASSERT_NE(caja, nullptr);
        EXPECT_EQ(caja->text(), QString::fromUtf8("El puerto ya está abierto"));
        const QString segunda = caja->informativeText();
        EXPECT_TRUE(segunda.startsWith(QString::fromUtf8(c.quien))) << segunda.toStdString();
        EXPECT_TRUE(segunda.contains(QString::fromStdString(pty.SlavePath()))) << segunda.toStdString();
        caja->button(QMessageBox::Ok)->click();
        QApplication::processEvents();
    }
}

} // namespace
} // namespace plcmon::shell
