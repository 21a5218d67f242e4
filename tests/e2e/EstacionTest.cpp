// plcmon's main window against plcsim over a real pseudo-terminal: the path
// a user takes, from "Conectar" to polling and back.
#include "platform/TtyDriver.h"
#include "publicacion/Publicador.h"
#include "shell/DialogoPuertos.h"
#include "shell/Form1.h"
#include "shell/Puesto.h"
#include "support/Broker.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <map>
#include <memory>

#include <arpa/inet.h>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace plcmon::shell::test {
namespace {

using synoptic::Lampara;

class Estacion : public ::testing::Test {
  protected:
    // plcsim on a pty reachable as m_link; COM2 is not told of it.
    void ArrancarPlcsim(QStringList extra) {
        ASSERT_TRUE(m_dir.isValid());
        m_link = m_dir.filePath(QStringLiteral("plc"));
        QStringList args{"--link", m_link};
        args += extra;
        m_plcsim.start(QStringLiteral(PLCSIM_PATH), args);
        ASSERT_TRUE(m_plcsim.waitForStarted(5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_plcsim.canReadLine(); }, 5000));
        ASSERT_TRUE(m_plcsim.readLine().startsWith("ready "));
    }
    void Arrancar(QStringList extra) {
        ArrancarPlcsim(std::move(extra));
        platform::DefaultTtyDriver().SetPortPath("COM2", m_link.toStdString());
        puesto = std::make_unique<TPuesto>(platform::DefaultDriver());
        form1 = std::make_unique<TForm1>(*puesto);
        form1->show();
    }
    void TearDown() override {
        form1.reset();
        puesto.reset();
        platform::DefaultTtyDriver().Ports().Reset();
        m_plcsim.terminate();
        if (!m_plcsim.waitForFinished(5000)) {
            m_plcsim.kill();
            m_plcsim.waitForFinished(2000);
        }
        QApplication::processEvents();
    }
    // Conectar, open "Modo Monitor" (its click sends the monitor mode), Comunicar.
    void Monitorizar() {
        form1->conectar1()->trigger();
        ASSERT_TRUE(puesto->Com().Conectado());
        emit form1->ModoMonitor1()->aboutToShow();
        form1->Comunicar1()->trigger();
    }
    bool Esperar(const std::function<bool()>& cond, int ms = 15000) { return QTest::qWaitFor(cond, ms); }
    const synoptic::TEstadoProceso& Estado() const { return form1->Sinoptico().Estado(); }
    int Cajas(const QString& texto) const {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* m = qobject_cast<QMessageBox*>(w);
                m != nullptr && m->isVisible() && m->text() == texto) {
                ++n;
            }
        }
        return n;
    }

    QTemporaryDir m_dir;
    QString m_link;
    QProcess m_plcsim;
    std::unique_ptr<TPuesto> puesto;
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
    form1->Modoprogram1()->trigger();
    EXPECT_TRUE(Esperar(
        [&] {
            const link::TImagenES& io = form1->Sinoptico().ImagenES();
            return !io.SalidaCilindroSale && !io.SalidaCilindroEntra && !io.SalidaGiroIzquierda &&
                   !io.SalidaGiroDerecha && !io.SalidaCinta && !io.SalidaVenturi;
        },
        3000));
    const link::TImagenES quieto = form1->Sinoptico().ImagenES();
    QTest::qWait(700);
    EXPECT_EQ(form1->Sinoptico().ImagenES(), quieto);
    EXPECT_FALSE(Estado().CintaMarcha);

    form1->Desconectar1()->trigger();
    EXPECT_FALSE(Estado().Comunicando);
    EXPECT_FALSE(puesto->Com().Conectado());
    EXPECT_TRUE(form1->BSciclo()->isVisible());
    EXPECT_EQ(form1->Guardia().CajasMostradas(), 0);
}

TEST_F(Estacion, SilentPlcShowsOneTimeoutBoxAndDesconectarStillWorks) {
    Arrancar({"--fault", "silent"});
    form1->conectar1()->trigger();
    emit form1->ModoMonitor1()->aboutToShow(); // the monitor mode waits for a reply in vain
    ASSERT_TRUE(Esperar([&] { return Cajas("Timeout") == 1; }, 3000));
    form1->Guardia().Caja()->button(QMessageBox::Ok)->click();
    QApplication::processEvents();

    form1->Comunicar1()->trigger();
    QTest::qWait(2000); // several failing polls
    EXPECT_EQ(Cajas("Timeout"), 1);
    EXPECT_EQ(form1->Guardia().CajasMostradas(), 2); // the monitor mode's, then the poll's
    form1->Guardia().Caja()->button(QMessageBox::Ok)->click();
    QTest::qWait(1000);
    EXPECT_EQ(Cajas("Timeout"), 0); // the same failure is not boxed again

    form1->Desconectar1()->trigger();
    EXPECT_FALSE(puesto->Com().Conectado());
    EXPECT_FALSE(Estado().Comunicando);
    QTest::qWait(300);
    EXPECT_EQ(form1->Guardia().CajasMostradas(), 2);
}

// The frames put on the line, as the link's event stream reports them.
class Tramas : public link::IEventos {
  public:
    void Registrar(const link::RegistroTraza& r) override {
        if (r.sentido == link::Sentido::Escrito) {
            std::lock_guard lock(m_mutex);
            m_tramas.push_back(r.bytes.substr(0, 7));
        }
    }
    std::vector<std::string> Lista() const {
        std::lock_guard lock(m_mutex);
        return m_tramas;
    }

  private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_tramas;
};

// A line as slow as a real one, and a plant as fast as a real station: the
// picture still reaches both ends of every motion and its lamps turn green.
TEST_F(Estacion, OverA9600LineThePictureReachesEveryEnd) {
    Arrancar({"--autostart", "--line-rate", "9600", "--stroke", "400", "--swing", "1200"});
    Monitorizar();
    QColor verde(0, 255, 0);
    std::map<Lampara, int> verdes;
    std::map<Lampara, bool> antes;
    QTimer mirar;
    QObject::connect(&mirar, &QTimer::timeout, [&] {
        for (Lampara l : {Lampara::Shape1, Lampara::Shape2, Lampara::Shape3, Lampara::Shape4}) {
            const bool ahora = form1->Lampara(l)->Brush() == verde;
            if (ahora && !antes[l]) {
                ++verdes[l];
            }
            antes[l] = ahora;
        }
    });
    mirar.start(5);
    EXPECT_TRUE(Esperar([&] { return verdes[Lampara::Shape2] >= 2 && verdes[Lampara::Shape4] >= 2; }, 20000))
        << "A1 green " << verdes[Lampara::Shape2] << " times, B1 " << verdes[Lampara::Shape4];
    EXPECT_GE(verdes[Lampara::Shape1], 1);
    EXPECT_GE(verdes[Lampara::Shape3], 1);
    EXPECT_EQ(form1->Guardia().CajasMostradas(), 0);
}

// A PLC that takes a quarter of a second to answer: the window's own events
// still come on time, a command waits behind the poll in flight and runs
// before the next one, and Desconectar does not wait for the reply.
TEST_F(Estacion, ASlowPlcNeverHoldsTheWindow) {
    Arrancar({"--autostart", "--delay", "250"});
    Tramas tramas;
    puesto->Eventos().Anadir(&tramas);
    Monitorizar();
    ASSERT_TRUE(Esperar([&] { return tramas.Lista().size() >= 3; }, 5000));

    QElapsedTimer reloj;
    reloj.start();
    qint64 ultimo = 0, peor = 0;
    QTimer latido;
    latido.setTimerType(Qt::PreciseTimer);
    QObject::connect(&latido, &QTimer::timeout, [&] {
        const qint64 ahora = reloj.elapsed();
        peor = std::max(peor, ahora - ultimo);
        ultimo = ahora;
    });
    latido.start(5);
    QTest::qWait(1500);
    form1->Modoprogram1()->trigger();
    QTest::qWait(1500);
    latido.stop();
    EXPECT_LT(peor, 150) << "the event loop was held for " << peor << " ms";

    const std::vector<std::string> t = tramas.Lista();
    const auto sc = std::find(t.begin(), t.end(), "@00SC00");
    ASSERT_NE(sc, t.end());
    ASSERT_GE(sc - t.begin(), 2);
    EXPECT_EQ(*(sc - 1), "@00RR01") << "the command cut into a poll";
    ASSERT_NE(sc + 1, t.end());
    EXPECT_EQ(*(sc + 1), "@00RR00");

    // Desconectar while a reply is awaited.
    const std::size_t n = tramas.Lista().size();
    ASSERT_TRUE(Esperar([&] { return tramas.Lista().size() > n; }, 3000));
    reloj.restart();
    form1->Desconectar1()->trigger();
    EXPECT_LT(reloj.elapsed(), 150);
    EXPECT_FALSE(puesto->Com().Conectado());
    const link::TImagenES ultima = form1->Sinoptico().ImagenES();
    QTest::qWait(400);
    EXPECT_EQ(form1->Sinoptico().ImagenES(), ultima) << "a reply after Desconectar was folded";
    EXPECT_EQ(form1->Guardia().CajasMostradas(), 0);
    puesto->Eventos().Quitar(&tramas);
}

// How the replies the link read ended, as its event stream reports them.
class Finales : public link::IEventos {
  public:
    void Registrar(const link::RegistroTraza& r) override {
        std::lock_guard lock(m_mutex);
        m_lineas += link::FormatearLinea(r) + "\n";
        if (r.sentido == link::Sentido::Leido) {
            ++m_cuenta[r.fin];
        }
    }
    std::string Lineas() const {
        std::lock_guard lock(m_mutex);
        return m_lineas;
    }
    int Cuenta(link::FinRespuesta fin) const {
        std::lock_guard lock(m_mutex);
        const auto it = m_cuenta.find(fin);
        return it == m_cuenta.end() ? 0 : it->second;
    }

  private:
    mutable std::mutex m_mutex;
    std::map<link::FinRespuesta, int> m_cuenta;
    std::string m_lineas;
};

// A station at rest whose PLC answers the output word 650 ms late, after
// each read has given up on it: the late reply looks like the next input
// read's, yet the picture never shows an output the PLC did not set.
TEST_F(Estacion, ALateOutputReplyIsNeverShownAsAnotherWord) {
    Arrancar({"--line-rate", "9600", "--delay-read", "100=650"});
    Finales finales;
    puesto->Eventos().Anadir(&finales);
    Monitorizar();
    bool salida = false;
    QTimer mirar;
    QObject::connect(&mirar, &QTimer::timeout, [&] {
        const link::TImagenES& io = form1->Sinoptico().ImagenES();
        salida = salida || io.SalidaCilindroSale || io.SalidaCilindroEntra || io.SalidaGiroIzquierda ||
                 io.SalidaGiroDerecha || io.SalidaCinta || io.SalidaVenturi || Estado().CintaMarcha;
    });
    mirar.start(5);
    ASSERT_TRUE(Esperar([&] { return finales.Cuenta(link::FinRespuesta::Descartada) >= 4; }, 10000))
        << "the late replies were never thrown away";
    mirar.stop();
    EXPECT_FALSE(salida) << "a late reply was decoded as another exchange's:\n" << finales.Lineas();
    EXPECT_TRUE(Estado().Comunicando);
    form1->Desconectar1()->trigger();
    puesto->Eventos().Quitar(&finales);
}

// Closing the window, or a quit request, while the PLC trickles a reply that
// would take seconds: the program ends at once.
TEST_F(Estacion, LeavingWhileThePlcIsSilentEndsAtOnce) {
    Arrancar({"--fault", "silent"});
    form1->Guardia().SetPresentador([](const QString&) {});
    Monitorizar();
    QTest::qWait(150); // a poll is waiting for its reply
    ASSERT_TRUE(form1->SondeoEnCurso());
    QElapsedTimer reloj;
    reloj.start();
    form1->Salir1()->trigger();
    form1.reset();
    puesto.reset();
    EXPECT_LT(reloj.elapsed(), 250) << "closing waited for the silent PLC";
}

// The station published while it is polled at the pace of a real line: the
// broker sees the I/O image change and the retained state say "polling";
// a broker that accepts the connection and never answers costs the picture
// nothing.
TEST_F(Estacion, ThePolledStationIsPublishedAndASilentBrokerCostsNothing) {
    testsupport::TempDir dir{"plcmon-mqtt"};
    testsupport::TBroker broker(dir); // started by its constructor
    Arrancar({"--autostart", "--line-rate", "9600"});
    publicacion::TConfigPublicacion config = publicacion::AnalizarUrlPublicacion(
        "mqtt://127.0.0.1:" + std::to_string(broker.Puerto()) + "/puesto-7");
    testsupport::TCliente cliente(broker.Puerto(), "plcmon/puesto-7/#");
    ASSERT_TRUE(cliente.Suscrito());
    {
        publicacion::TPublicador publicador(config, "prueba", [](const std::string&) {});
        puesto->Eventos().Anadir(&publicador);
        Monitorizar();
        // Waited for with the event loop running: the window polls meanwhile.
        auto cuantos = [&](const std::function<bool(const testsupport::TMensaje&)>& pred) {
            const std::vector<testsupport::TMensaje> m = cliente.Mensajes();
            return std::count_if(m.begin(), m.end(), pred);
        };
        EXPECT_TRUE(Esperar([&] {
            return cuantos([](const testsupport::TMensaje& m) { return m.tema == "plcmon/puesto-7/es"; }) >=
                   5;
        })) << "the image was not published on change";
        EXPECT_TRUE(Esperar(
            [&] {
                return cuantos([](const testsupport::TMensaje& m) {
                           return m.tema == "plcmon/puesto-7/estado" &&
                                  m.carga.find("\"sondeando\":true") != std::string::npos &&
                                  m.carga.find("\"puerto\":\"COM2\"") != std::string::npos;
                       }) > 0;
            },
            5000));
        form1->Desconectar1()->trigger();
        puesto->Eventos().Quitar(&publicador);
    }

    // A "broker" that takes the connection and says nothing.
    const testsupport::TBrokerMudo mudo;
    publicacion::TConfigPublicacion silencio = publicacion::AnalizarUrlPublicacion(
        "mqtt://127.0.0.1:" + std::to_string(mudo.Puerto()) + "/puesto-7");
    {
        publicacion::TPublicador publicador(silencio, "prueba", [](const std::string&) {});
        puesto->Eventos().Anadir(&publicador);
        Tramas tramas;
        puesto->Eventos().Anadir(&tramas);
        Monitorizar();
        QTest::qWait(2000);
        // 2 s at 9600 is some 27 polls (54 frames); a blocked sink would
        // have held the link thread.
        EXPECT_GE(tramas.Lista().size(), 40U);
        EXPECT_EQ(form1->Guardia().CajasMostradas(), 0);
        form1->Desconectar1()->trigger();
        puesto->Eventos().Quitar(&tramas);
        puesto->Eventos().Quitar(&publicador);
    }
}

// The way a desktop user goes: plcmon started as from the menu (no --port),
// plcsim's terminal chosen for COM2 in "Puertos serie", and a second start
// (a new window reading the same settings file) that polls it at once. A
// third start with --port uses that device for its run only.
TEST_F(Estacion, APortChosenInTheDialogIsRememberedAcrossARestart) {
    ArrancarPlcsim({"--autostart"});
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    // The settings file of this test alone, whatever happens in it.
    struct Carpeta {
        bool habia = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        QByteArray anterior = qgetenv("XDG_CONFIG_HOME");
        ~Carpeta() {
            if (habia) {
                qputenv("XDG_CONFIG_HOME", anterior);
            } else {
                qunsetenv("XDG_CONFIG_HOME");
            }
        }
    } carpeta;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    const QString archivo = config.path() + QStringLiteral("/plcmon/plcmon.conf");
    // No adapter on this machine's fake tree: nothing is guessed.
    const platform::TRaices raices{m_dir.filePath(QStringLiteral("dev")).toStdString(),
                                   m_dir.filePath(QStringLiteral("sys")).toStdString()};
    platform::PortMap& mapa = platform::DefaultTtyDriver().Ports();
    auto empezar = [&](const std::vector<platform::PortOption>& orden) {
        puesto = std::make_unique<TPuesto>(platform::DefaultDriver());
        form1 = std::make_unique<TForm1>(*puesto);
        puesto->SetPuertos(&mapa, raices);
        form1->RecordarAjustes(orden);
        form1->show();
    };

    empezar({});
    EXPECT_EQ(mapa.Path("COM2"), platform::PortMap::DefaultPath(1));
    bool elegido = false;
    QTimer::singleShot(0, [&] {
        TDialogoPuertos* d = form1->DialogoPuertos();
        ASSERT_NE(d, nullptr);
        d->Elegir(1);
        d->Ruta->setText(m_link);
        elegido = d->Asignar(d->Ruta->text());
        d->BotonAceptar->click();
    });
    form1->PuertosSerie1()->trigger();
    ASSERT_TRUE(elegido);
    EXPECT_EQ(mapa.Path("COM2"), m_link.toStdString());
    form1.reset();
    puesto.reset();
    mapa.Reset();

    empezar({});
    EXPECT_EQ(mapa.Path("COM2"), m_link.toStdString());
    EXPECT_EQ(mapa.OrigenDe(1), platform::PortMap::Origen::Recordado);
    Monitorizar();
    EXPECT_TRUE(Esperar([&] { return Estado().PosCilindro == 26; }));
    EXPECT_EQ(form1->Guardia().CajasMostradas(), 0);
    form1->Desconectar1()->trigger();
    form1.reset();
    puesto.reset();
    mapa.Reset();

    QByteArray guardado;
    {
        QFile f(archivo);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        guardado = f.readAll();
    }
    EXPECT_TRUE(guardado.contains("COM2=" + m_link.toUtf8())) << guardado.constData();
    const std::string otro = m_dir.filePath(QStringLiteral("otro")).toStdString();
    empezar({platform::PortOption{"COM2", otro}});
    EXPECT_EQ(mapa.Path("COM2"), otro);
    form1->conectar1()->trigger(); // nothing there: the box, and the file stays
    EXPECT_FALSE(puesto->Com().Conectado());
    form1.reset();
    puesto.reset();
    mapa.Reset();
    {
        QFile f(archivo);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), guardado);
    }
}

} // namespace
} // namespace plcmon::shell::test
