// plcmon's main window against plcsim over a real pseudo-terminal: the path
// a user takes, from "Conectar" to polling and back.
#include "platform/TtyDriver.h"
#include "shell/Form1.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace plcmon::shell::test {
namespace {

using synoptic::Lampara;

class Estacion : public ::testing::Test {
protected:
    void Arrancar(QStringList extra) {
        ASSERT_TRUE(m_dir.isValid());
        m_link = m_dir.filePath(QStringLiteral("plc"));
        QStringList args{"--link", m_link};
        args += extra;
        m_plcsim.start(QStringLiteral(PLCSIM_PATH), args);
        ASSERT_TRUE(m_plcsim.waitForStarted(5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_plcsim.canReadLine(); }, 5000));
        ASSERT_TRUE(m_plcsim.readLine().startsWith("ready "));
        platform::DefaultTtyDriver().SetPortPath("COM2", m_link.toStdString());
        form1 = std::make_unique<TForm1>(platform::DefaultDriver());
        form1->show();
    }
    void TearDown() override {
        form1.reset();
        platform::DefaultTtyDriver().Ports().Reset();
        m_plcsim.closeWriteChannel(); // end of input ends plcsim
        if (!m_plcsim.waitForFinished(5000)) {
            m_plcsim.kill();
            m_plcsim.waitForFinished(2000);
        }
        QApplication::processEvents();
    }
    // Conectar, open "Modo Monitor" (its click sends the monitor mode), Comunicar.
    void Monitorizar() {
        form1->conectar1->trigger();
        ASSERT_TRUE(form1->Com().Conectado());
        emit form1->ModoMonitor1->aboutToShow();
        form1->Comunicar1->trigger();
    }
    bool Esperar(const std::function<bool()>& cond, int ms = 15000) { return QTest::qWaitFor(cond, ms); }
    const synoptic::TEstadoProceso& Estado() const { return form1->Sinoptico().Estado(); }
    int Cajas(const QString& texto) const {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* m = qobject_cast<QMessageBox*>(w); m != nullptr && m->isVisible() && m->text() == texto) {
                ++n;
            }
        }
        return n;
    }

    QTemporaryDir m_dir;
    QString m_link;
    QProcess m_plcsim;
    std::unique_ptr<TForm1> form1;
};

TEST_F(Estacion, TheStationFollowsThePlc) {
    Arrancar({"--autostart"});
    Monitorizar();
    EXPECT_FALSE(form1->BSciclo()->isVisible());
    // A whole work cycle: out and back, both swings, the vacuum.
    EXPECT_TRUE(Esperar([&] { return Estado().PosCilindro == 26; }));
    EXPECT_TRUE(Esperar([&] { return form1->Lampara(Lampara::Shape2)->Brush() == QColor(0, 255, 0); }));
    EXPECT_TRUE(Esperar([&] { return Estado().PosCilindro == 0 && Estado().CilindroEntra; }));
    EXPECT_TRUE(Esperar([&] { return Estado().AnguloBrazo == 3; }));
    EXPECT_TRUE(Esperar([&] { return form1->Lampara(Lampara::Shape4)->Brush() == QColor(0, 255, 0); }));
    EXPECT_TRUE(Esperar([&] { return Estado().Venturi; }));
    EXPECT_TRUE(Esperar([&] { return Estado().AnguloBrazo == 81 && Estado().GiroDerecha; }));
    EXPECT_TRUE(Esperar([&] { return Estado().CintaMarcha; }));
    EXPECT_EQ(form1->Guardia().CajasMostradas(), 0);

    // Program mode stops the PLC's sequence: the outputs go off and stay off.
    form1->Modoprogram1->trigger();
    EXPECT_TRUE(Esperar([&] {
        const link::TImagenES& io = form1->Sinoptico().ImagenES();
        return !io.SalidaCilindroSale && !io.SalidaCilindroEntra && !io.SalidaGiroIzquierda &&
               !io.SalidaGiroDerecha && !io.SalidaCinta && !io.SalidaVenturi;
    }, 3000));
    const link::TImagenES quieto = form1->Sinoptico().ImagenES();
    QTest::qWait(700);
    EXPECT_EQ(form1->Sinoptico().ImagenES(), quieto);
    EXPECT_FALSE(Estado().CintaMarcha);

    form1->Desconectar1->trigger();
    EXPECT_FALSE(Estado().Comunicando);
    EXPECT_FALSE(form1->Com().Conectado());
    EXPECT_TRUE(form1->BSciclo()->isVisible());
    EXPECT_EQ(form1->Guardia().CajasMostradas(), 0);
}

TEST_F(Estacion, SilentPlcShowsOneTimeoutBoxAndDesconectarStillWorks) {
    Arrancar({"--fault", "silent"});
    form1->conectar1->trigger();
    emit form1->ModoMonitor1->aboutToShow(); // the monitor mode waits for a reply in vain
    QApplication::processEvents();          // the box shows once that event is over
    ASSERT_EQ(Cajas("Timeout"), 1);
    form1->Guardia().Caja()->button(QMessageBox::Ok)->click();
    QApplication::processEvents();

    form1->Comunicar1->trigger();
    QTest::qWait(2000); // several failing polls
    EXPECT_EQ(Cajas("Timeout"), 1);
    EXPECT_EQ(form1->Guardia().CajasMostradas(), 2); // the monitor mode's, then the poll's
    form1->Guardia().Caja()->button(QMessageBox::Ok)->click();
    QTest::qWait(1000);
    EXPECT_EQ(Cajas("Timeout"), 0); // the same failure is not boxed again

    form1->Desconectar1->trigger();
    EXPECT_FALSE(form1->Com().Conectado());
    EXPECT_FALSE(Estado().Comunicando);
    QTest::qWait(300);
    EXPECT_EQ(form1->Guardia().CajasMostradas(), 2);
}

} // namespace
} // namespace plcmon::shell::test
