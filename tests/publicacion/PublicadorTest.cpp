// The publisher against a real mosquitto on 127.0.0.1, read by a real client.
#include "publicacion/Publicador.h"
#include "support/Broker.h"

#include "link/Ordenes.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace plcmon::publicacion {
namespace {

using namespace std::chrono_literals;
using testsupport::TBroker;
using testsupport::TBrokerMudo;
using testsupport::TCliente;
using testsupport::TempDir;
using testsupport::TMensaje;

constexpr auto kPlazo = 10s; // generous: nothing here should take more than a few ms

// Bad JSON gives an empty object and no failure, so it can be used in wait predicates; the checks
// then see their defaults.
QJsonObject Json(const std::string& carga) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(carga)).object();
}

// Trace lines, from the publisher's thread.
class TTrazas {
  public:
    // The returned function keeps a pointer to this object and is called from another thread, so
    // the TTrazas must outlive the publisher that holds it.
    FuncionTraza Funcion() {
        return [this](const std::string& m) {
            std::lock_guard lock(m_mutex);
            m_lineas.push_back(m);
            m_cambio.notify_all();
        };
    }
    // Returns a copy, so the caller can walk the lines while the publisher's thread adds more.
    std::vector<std::string> Lineas() const {
        std::lock_guard lock(m_mutex);
        return m_lineas;
    }
    bool Esperar(const std::function<bool(const std::vector<std::string>&)>& pred) {
        std::unique_lock lock(m_mutex);
        return m_cambio.wait_for(lock, kPlazo, [&] { return pred(m_lineas); });
    }
    // Finds the text anywhere in a line, old lines included, so it can't tell a second occurrence
    // from the first; tests that need a repeat count the lines instead.
    bool EsperarTexto(const std::string& texto) {
        return Esperar([&](const std::vector<std::string>& v) {
            for (const std::string& l : v) {
                if (l.find(texto) != std::string::npos) {
                    return true;
                }
            }
            return false;
        });
    }
    std::string Todo() const {
        std::string t;
        for (const std::string& l : Lineas()) {
            t += l + "\n";
        }
        return t;
    }

  private:
    // Mutable so that the const readers can lock it.
    mutable std::mutex m_mutex;
    std::condition_variable m_cambio;
    std::vector<std::string> m_lineas;
};

// The default station must stay "st1": the topics and trace texts in the tests are written out
// with that name.
TConfigPublicacion Config(int puerto, const std::string& estacion = "st1") {
    TConfigPublicacion c;
    c.host = "127.0.0.1";
    c.puerto = puerto;
    c.estacion = estacion;
    return c;
}

// Short times that keep the tests quick. They also fix expected values elsewhere: the pauses 0.1,
// 0.2, 0.4 and 0.8 s, and the "0.5 s" in the trace of a silent broker.
TTiemposPublicador Rapidos() {
    TTiemposPublicador t;
    t.pausaInicial = 100ms;
    t.pausaMaxima = 800ms;
    t.esperaConnack = 500ms;
    t.periodoLinea = 300ms;
    return t;
}

// Polls the flag every 10 ms until kPlazo runs out. The last read decides, so a connection made
// right at the limit still counts.
bool EsperarConectado(const TPublicador& p) {
    const auto limite = std::chrono::steady_clock::now() + kPlazo;
    while (!p.Conectado() && std::chrono::steady_clock::now() < limite) {
        std::this_thread::sleep_for(10ms);
    }
    return p.Conectado();
}

// Captures the topic by value, because the predicate outlives the argument, often a temporary.
auto EnTema(const std::string& tema) {
    return [tema](const TMensaje& m) { return m.tema == tema; };
}
// Matches a state message of st1 whose member is present, boolean and equal to the value. Without
// isBool() a message lacking the key would pass for false.
auto EstadoCon(const std::string& clave, bool valor) {
    return [clave, valor](const TMensaje& m) {
        const QJsonObject o = Json(m.carga);
        return m.tema == "plcmon/st1/estado" && o.value(QString::fromStdString(clave)).isBool() &&
               o.value(QString::fromStdString(clave)).toBool() == valor;
    };
}

link::AjustesLinea Com2() {
    link::AjustesLinea l;
    l.puerto = "COM2";
    return l;
}

// Members outlive the locals of a test body, so a publisher declared in a test is gone before
// m_trazas, which its trace function points to.
class Publicador : public ::testing::Test {
  protected:
    TempDir m_dir{"plcmon-mqtt"};
    TTrazas m_trazas;
};

TEST_F(Publicador, EstadoRetenidoConVersionYPuerto) {
    TBroker broker(m_dir);
    TPublicador p(Config(broker.Puerto()), "9.9-test", m_trazas.Funcion(), Rapidos());
    ASSERT_TRUE(EsperarConectado(p)) << m_trazas.Todo();
    p.Conexion(0, true, Com2());

    {
        // This client waits until the state with the port has gone through the broker. Without
        // that step the newcomer below could subscribe too early and get an older state, or a live
        // one.
        TCliente vivo(broker.Puerto(), "plcmon/st1/estado");
        ASSERT_TRUE(vivo.Suscrito());
        ASSERT_GE(
            vivo.Esperar([](const TMensaje& m) { return Json(m.carga).value("puerto") == "COM2"; }, kPlazo),
            0);
    }
    // A newcomer gets it from the broker's store.
    TCliente tarde(broker.Puerto(), "plcmon/st1/estado");
    // Takes the first message on purpose: the broker sets the retain flag on what it serves from
    // its store at subscription, while a live message reaches an existing subscriber with the flag
    // clear.
    const int i = tarde.Esperar(EnTema("plcmon/st1/estado"), kPlazo);
    ASSERT_GE(i, 0);
    const TMensaje m = tarde.Mensajes()[std::size_t(i)];
    EXPECT_TRUE(m.retenido);
    const QJsonObject o = Json(m.carga);
    EXPECT_EQ(o.value("en_linea").toBool(false), true);
    EXPECT_EQ(o.value("sondeando").toBool(true), false);
    EXPECT_EQ(o.value("abierto").toBool(false), true);
    EXPECT_EQ(o.value("version").toString(), "9.9-test");
    EXPECT_EQ(o.value("puerto").toString(), "COM2");
}

// Expects three images from eight polls: a on the first good poll, b when it changes, and b again
// once polling recovers from a failure. The repeats of a and the failed poll add none.
TEST_F(Publicador, EsAlEmpezarYEnCadaCambio) {
    TBroker broker(m_dir);
    TCliente c(broker.Puerto(), "plcmon/st1/#");
    ASSERT_TRUE(c.Suscrito());
    TPublicador p(Config(broker.Puerto()), "t", m_trazas.Funcion(), Rapidos());
    ASSERT_TRUE(EsperarConectado(p));
    p.Conexion(0, true, Com2());

    link::TImagenES a;
    a.EntradaA0 = true;
    a.SalidaCilindroSale = true;
    link::TImagenES b = a;
    b.EntradaA0 = false;
    b.SalidaVenturi = true;

    // Lower bound for the "t" of the images, taken from the wall clock because "t" is milliseconds
    // since the epoch.
    const auto antes = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    p.FinSondeo(1, link::SondeoCorrecto(a));
    for (int k = 0; k < 5; ++k) {
        p.FinSondeo(2, link::SondeoCorrecto(a)); // unchanged: nothing new
    }
    p.FinSondeo(3, link::SondeoCorrecto(b));
    // Keeps the position of this message so that the next wait starts after it. A state with
    // "sondeando" false may have been sent before polling began, and it would otherwise satisfy
    // that wait.
    const int empezado = c.Esperar(EstadoCon("sondeando", true), kPlazo);
    ASSERT_GE(empezado, 0);
    p.FinSondeo(4, link::SondeoFallido("Timeout", b));
    ASSERT_GE(c.Esperar(EstadoCon("sondeando", false), kPlazo, std::size_t(empezado) + 1), 0);
    p.FinSondeo(5, link::SondeoCorrecto(b)); // polling succeeds again: the image once more
    ASSERT_TRUE(c.EsperarN(EnTema("plcmon/st1/es"), 3, kPlazo));
    p.Detener(); // flushes nothing more onto es
    const auto despues = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();

    std::vector<QJsonObject> es;
    for (const TMensaje& m : c.Mensajes()) {
        if (m.tema == "plcmon/st1/es") {
            EXPECT_FALSE(m.retenido);
            es.push_back(Json(m.carga));
        }
    }
    // With exactly three, a repeated image for the unchanged polls would fail here, as would a
    // lost change.
    ASSERT_EQ(es.size(), 3u);
    const link::TImagenES esperadas[] = {a, b, b};
    for (std::size_t k = 0; k < es.size(); ++k) {
        SCOPED_TRACE(k);
        for (const link::TBitES& bit : link::BitsES()) {
            EXPECT_EQ(es[k].value(bit.nombre).toBool(), esperadas[k].*bit.campo) << bit.nombre;
        }
        EXPECT_GE(es[k].value("t").toInteger(), antes);
        EXPECT_LE(es[k].value("t").toInteger(), despues);
    }
}

TEST_F(Publicador, LineaCadaPeriodoMientrasElPuertoEstaAbierto) {
    TBroker broker(m_dir);
    TCliente c(broker.Puerto(), "plcmon/st1/linea");
    ASSERT_TRUE(c.Suscrito());
    TTiemposPublicador t = Rapidos();
    // One second leaves time for the calls below to land in the same period, so the first summary
    // holds them all.
    t.periodoLinea = 1000ms;
    TPublicador p(Config(broker.Puerto()), "t", m_trazas.Funcion(), t);
    ASSERT_TRUE(EsperarConectado(p));
    p.Conexion(0, true, Com2());
    // Sorted, 10, 20 and 30 give the median of 20 expected below.
    for (std::int32_t v : {30, 10, 20}) {
        link::RegistroTraza r;
        r.sentido = link::Sentido::Leido;
        r.vuelta = v;
        p.Registrar(r);
    }
    link::RegistroTraza escrito; // a frame written has no round trip
    escrito.vuelta = 500;
    p.Registrar(escrito);
    for (int k = 0; k < 9; ++k) {
        p.FinSondeo(0, link::SondeoCorrecto({}));
    }
    p.FinSondeo(0, link::SondeoFallido("Timeout"));

    const int i = c.Esperar(EnTema("plcmon/st1/linea"), kPlazo);
    ASSERT_GE(i, 0);
    const QJsonObject o = Json(c.Mensajes()[std::size_t(i)].carga);
    // The default of -1 tells a missing key from a real zero, which matters for the second
    // summary, where the count must be 0.
    EXPECT_EQ(o.value("fallos").toInt(-1), 1);
    EXPECT_EQ(o.value("fallos_total").toInt(-1), 1);
    EXPECT_EQ(o.value("ultimo_fallo").toString(), "Timeout");
    EXPECT_DOUBLE_EQ(o.value("vuelta_mediana_ms").toDouble(), 20.0);
    EXPECT_GT(o.value("sondeos_s").toDouble(), 0.0);
    // Nine good polls over a period of about one second give roughly 9; the failed tenth is not to
    // be counted.
    EXPECT_LE(o.value("sondeos_s").toDouble(), 10.0);

    // Another second with no polls: a summary that says so; the median is
    // the diagnostics' one, of the last answered exchanges.
    const int j = c.Esperar(EnTema("plcmon/st1/linea"), kPlazo, std::size_t(i) + 1);
    // In the second summary "fallos" is back to 0 while "fallos_total" stays at 1: one counts the
    // period, the other the whole run.
    ASSERT_GE(j, 0);
    const QJsonObject o2 = Json(c.Mensajes()[std::size_t(j)].carga);
    EXPECT_EQ(o2.value("fallos").toInt(-1), 0);
    EXPECT_EQ(o2.value("fallos_total").toInt(-1), 1);
    EXPECT_DOUBLE_EQ(o2.value("vuelta_mediana_ms").toDouble(), 20.0);

    p.Conexion(0, false, Com2());
    // Longer than the period of 1000 ms, so a summary already on its way is in the list before its
    // size is taken.
    std::this_thread::sleep_for(1200ms); // one in flight may still land
    const std::size_t cerrado = c.Mensajes().size();
    // Waits over two periods from that size on. Here a negative result, nothing found, is the
    // success.
    EXPECT_LT(c.Esperar(EnTema("plcmon/st1/linea"), 2500ms, cerrado), 0) << "a summary with the port closed";
}

// The station's window and the overview read the same figures: the median
// by the diagnostics' rule (nearest rank: the lower middle of an even
// count), timed-out exchanges no round trip, and only good polls a second.
TEST_F(Publicador, LaLineaLlevaLasCifrasDeLaVentanaDeDiagnostico) {
    TBroker broker(m_dir);
    TCliente c(broker.Puerto(), "plcmon/st1/linea");
    ASSERT_TRUE(c.Suscrito());
    TTiemposPublicador t = Rapidos();
    t.periodoLinea = 1000ms;
    TPublicador p(Config(broker.Puerto()), "t", m_trazas.Funcion(), t);
    diagnostico::TEstadisticas ventana;
    ASSERT_TRUE(EsperarConectado(p));
    // Feeds the same record to the publisher and to the diagnostics' statistics, so that a
    // difference in the figures can come only from how each computes them.
    const auto ambos = [&](auto&& f) {
        f(static_cast<link::IEventos&>(p));
        f(ventana);
    };
    p.Conexion(0, true, Com2());
    ventana.Conexion(0, true, Com2());
    // Sorted they are 10, 20, 30 and 40: the lower middle is 20, where averaging the two middle
    // ones would give 25.
    for (std::int32_t v : {40, 10, 30, 20}) {
        link::RegistroTraza r;
        r.sentido = link::Sentido::Leido;
        r.vuelta = v;
        ambos([&](auto& s) { s.Registrar(r); });
    }
    link::RegistroTraza callado; // the PLC fell silent: no round trip
    callado.sentido = link::Sentido::Leido;
    callado.fin = link::FinRespuesta::Timeout;
    // Would show if it were counted: 10, 20, 30, 40 and 300 have 30 as their median, not 20.
    callado.vuelta = 300;
    ambos([&](auto& s) { s.Registrar(callado); });
    for (int k = 0; k < 5; ++k) {
        p.FinSondeo(0, link::SondeoFallido("Timeout"));
        ventana.FinSondeo(0, link::SondeoFallido("Timeout"));
    }

    const int i = c.Esperar(EnTema("plcmon/st1/linea"), kPlazo);
    ASSERT_GE(i, 0);
    const QJsonObject o = Json(c.Mensajes()[std::size_t(i)].carga);
    const diagnostico::TResumen r = ventana.Resumen(1000);
    // Pins the diagnostics' figure itself first; comparing only the two results would let both be
    // wrong in the same way.
    EXPECT_EQ(r.vueltaMediana, 20);
    EXPECT_DOUBLE_EQ(o.value("vuelta_mediana_ms").toDouble(), r.vueltaMediana);
    // A missing key would read as -1, so the zero has to be in the message.
    EXPECT_EQ(o.value("sondeos_s").toDouble(-1), 0.0) << "five failed polls are no polls a second";
    EXPECT_EQ(o.value("fallos").toInt(-1), 5);
    EXPECT_EQ(o.value("fallos_total").toInt(-1), 5);
    EXPECT_EQ(o.value("ultimo_fallo").toString(), QStringLiteral("Timeout"));
}

// The orderly stop is the publisher's destructor, run at the end of the inner block. It must leave
// a retained state with "en_linea" false.
TEST_F(Publicador, ParadaOrdenadaDejaEnLineaFalsoYNoSuscribeNada) {
    TBroker broker(m_dir);
    TCliente c(broker.Puerto(), "plcmon/st1/estado");
    ASSERT_TRUE(c.Suscrito());
    {
        TPublicador p(Config(broker.Puerto()), "t", m_trazas.Funcion(), Rapidos());
        ASSERT_TRUE(EsperarConectado(p));
        // The station has to be seen online before it stops, so that the later false is a real
        // change.
        ASSERT_GE(c.Esperar(EstadoCon("en_linea", true), kPlazo), 0);
    }
    ASSERT_GE(c.Esperar(EstadoCon("en_linea", false), kPlazo), 0);
    TCliente tarde(broker.Puerto(), "plcmon/st1/estado");
    const int i = tarde.Esperar(EnTema("plcmon/st1/estado"), kPlazo);
    ASSERT_GE(i, 0);
    EXPECT_TRUE(tarde.Mensajes()[std::size_t(i)].retenido);
    EXPECT_FALSE(Json(tarde.Mensajes()[std::size_t(i)].carga).value("en_linea").toBool(true));

    const std::string log = broker.Log();
    // This tells the orderly stop from the will: a broker drops the will on a DISCONNECT, so the
    // false seen above was published by the station itself.
    EXPECT_NE(log.find("Received DISCONNECT from plcmon-st1-"), std::string::npos) << log;
    // The test's own clients do subscribe, so the search is limited to the station's client id
    // prefix.
    EXPECT_EQ(log.find("Received SUBSCRIBE from plcmon-"), std::string::npos) << log;
}

// Kills a separate process, since SIGKILL leaves no chance to run destructors or send a
// DISCONNECT. The broker then has to publish the will that was registered at connection.
TEST_F(Publicador, UltimaVoluntadTrasKill9) {
    TBroker broker(m_dir);
    TCliente c(broker.Puerto(), "plcmon/st1/estado");
    ASSERT_TRUE(c.Suscrito());

    // Carries the helper's standard output, which tells the test when the helper is connected.
    int salida[2];
    ASSERT_EQ(::pipe(salida), 0);
    const std::string url = "mqtt://127.0.0.1:" + std::to_string(broker.Puerto()) + "/st1";
    // Between fork and exec the child makes only plain system calls, because other threads of the
    // parent don't exist in it and could have left locks held.
    const pid_t hijo = ::fork();
    if (hijo == 0) {
        ::dup2(salida[1], 1);
        ::close(salida[0]);
        ::execl(AYUDANTE_PATH, AYUDANTE_PATH, url.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(salida[1]);
    // The read blocks until the helper prints its line. If exec fails, the child exits, the last
    // write end closes and read returns 0, which fails the assertion; that works because the
    // parent has closed its own write end.
    char texto[16] = {};
    ASSERT_GT(::read(salida[0], texto, sizeof texto - 1), 0); // "conectado"
    ::close(salida[0]);
    ASSERT_GE(c.Esperar(EstadoCon("en_linea", true), kPlazo), 0);

    ::kill(hijo, SIGKILL);
    // Collects the child and confirms that a signal ended it; a helper that had exited on its own
    // would not prove anything about the will.
    int estado = 0;
    ::waitpid(hijo, &estado, 0);
    ASSERT_TRUE(WIFSIGNALED(estado));

    ASSERT_GE(c.Esperar(EstadoCon("en_linea", false), kPlazo), 0) << broker.Log();
    TCliente tarde(broker.Puerto(), "plcmon/st1/estado");
    const int i = tarde.Esperar(EnTema("plcmon/st1/estado"), kPlazo);
    ASSERT_GE(i, 0);
    // The will is a full state, not just an offline flag: polling is false too, and the version is
    // the "test" that the helper passes to its publisher.
    const QJsonObject o = Json(tarde.Mensajes()[std::size_t(i)].carga);
    EXPECT_FALSE(o.value("en_linea").toBool(true));
    EXPECT_FALSE(o.value("sondeando").toBool(true));
    EXPECT_EQ(o.value("version").toString(), "test");
}

TEST_F(Publicador, VuelveTrasReiniciarElBroker) {
    TBroker broker(m_dir);
    TPublicador p(Config(broker.Puerto()), "t", m_trazas.Funcion(), Rapidos());
    ASSERT_TRUE(EsperarConectado(p));
    p.Conexion(0, true, Com2());

    broker.Parar();
    // The poll below must come after the loss is noticed; sooner, it could go out on the old
    // connection and prove nothing about recovery.
    ASSERT_TRUE(m_trazas.EsperarTexto("connection lost")) << m_trazas.Todo();
    p.FinSondeo(0, link::SondeoCorrecto({})); // while the broker is away
    broker.Arrancar();

    // The restarted broker keeps nothing: a retained state now is a new one.
    ASSERT_TRUE(m_trazas.Esperar([](const std::vector<std::string>& v) {
        // Adds 1 for each matching line. Two are needed, since the first connection already left
        // one.
        int n = 0;
        for (const std::string& l : v) {
            n += l.find("connected as station st1") != std::string::npos;
        }
        return n >= 2;
    })) << m_trazas.Todo();
    {
        // This one may subscribe before the state arrives and get it live.
        TCliente c(broker.Puerto(), "plcmon/st1/estado");
        ASSERT_GE(c.Esperar(EstadoCon("sondeando", true), kPlazo), 0) << broker.Log();
    }
    // Once the broker has it, a newcomer gets it from its store.
    TCliente tarde(broker.Puerto(), "plcmon/st1/estado");
    // The state carries what happened during the outage: "sondeando" is true because of the poll
    // made while the broker was down.
    const int i = tarde.Esperar(EnTema("plcmon/st1/estado"), kPlazo);
    ASSERT_GE(i, 0) << broker.Log();
    EXPECT_TRUE(tarde.Mensajes()[std::size_t(i)].retenido);
    const QJsonObject o = Json(tarde.Mensajes()[std::size_t(i)].carga);
    EXPECT_TRUE(o.value("en_linea").toBool(false));
    EXPECT_TRUE(o.value("sondeando").toBool(false));
}

// Checks that images are not queued during an outage: of ten different ones, the subscriber must
// get the last alone.
TEST_F(Publicador, SinBrokerSoloQuedaLaUltimaImagen) {
    TBroker broker(m_dir);
    TCliente c(broker.Puerto(), "plcmon/st1/es");
    ASSERT_TRUE(c.Suscrito());
    TTiemposPublicador t = Rapidos();
    // The image must not be sent before the subscriber is listening again, or it would be missed
    // and the wait below would fail.
    t.pausaInicial = 4000ms; // the subscriber (1 s) is back well before the publisher
    TPublicador p(Config(broker.Puerto()), "t", m_trazas.Funcion(), t);
    ASSERT_TRUE(EsperarConectado(p));
    p.Conexion(0, true, Com2());

    broker.Parar();
    ASSERT_TRUE(m_trazas.EsperarTexto("connection lost")) << m_trazas.Todo();
    link::TImagenES img;
    for (int k = 0; k < 10; ++k) {
        // Consecutive images differ, so online each would be a change worth sending. The last, k =
        // 9, has both SalidaCinta (9 % 2 = 1) and EntradaB0 set.
        img.SalidaCinta = k % 2 != 0;
        img.EntradaB0 = k == 9; // the newest one is told apart
        p.FinSondeo(std::uint32_t(k), link::SondeoCorrecto(img));
    }
    broker.Arrancar();
    // Asks for the second subscription, as the first was made before the restart.
    ASSERT_TRUE(c.Suscrito(2)) << "the subscriber did not come back";
    ASSERT_TRUE(EsperarConectado(p)) << m_trazas.Todo();
    ASSERT_TRUE(c.EsperarN(EnTema("plcmon/st1/es"), 1, kPlazo));
    // Stops the publisher before counting, so it can't send another image afterwards.
    p.Detener();
    const std::vector<TMensaje> m = c.Mensajes();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_TRUE(Json(m[0].carga).value("EntradaB0").toBool(false));
    EXPECT_TRUE(Json(m[0].carga).value("SalidaCinta").toBool(false));
}

TEST_F(Publicador, PausaCrecienteConElBrokerCaido) {
    const int puerto = testsupport::PuertoLibre(); // nobody listens
    TPublicador p(Config(puerto), "t", m_trazas.Funcion(), Rapidos());
    // Six lines cover the doubling from 0.1 s and three pauses at the 0.8 s limit, enough to see
    // that it stops growing.
    ASSERT_TRUE(m_trazas.Esperar([](const std::vector<std::string>& v) { return v.size() >= 6; }))
        << m_trazas.Todo();
    const std::vector<std::string> lineas = m_trazas.Lineas();
    const char* pausas[] = {"in 0.1 s", "in 0.2 s", "in 0.4 s", "in 0.8 s", "in 0.8 s", "in 0.8 s"};
    // Matches line k with pause k, so each failed attempt must write exactly one line, naming the
    // URL, the reason and the next pause.
    for (std::size_t k = 0; k < 6; ++k) {
        SCOPED_TRACE(lineas[k]);
        EXPECT_NE(lineas[k].find("mqtt://127.0.0.1:" + std::to_string(puerto)), std::string::npos);
        EXPECT_NE(lineas[k].find("refused"), std::string::npos);
        EXPECT_NE(lineas[k].find(pausas[k]), std::string::npos);
    }
    EXPECT_FALSE(p.Conectado());
}

TEST_F(Publicador, ContrasenaErroneaUnaLineaClaraYSinLaContrasena) {
    TBroker broker(m_dir, {"alumno", "BuenaClave1", ""});
    TConfigPublicacion mala = Config(broker.Puerto());
    mala.usuario = "alumno";
    mala.contrasena = "MalaClave77";
    {
        TPublicador p(mala, "t", m_trazas.Funcion(), Rapidos());
        ASSERT_TRUE(m_trazas.EsperarTexto("refused")) << m_trazas.Todo();
        // The link's calls go on as before.
        const auto inicio = std::chrono::steady_clock::now();
        // Alternates the image so that each call brings a change. The limit of 5 s for 10000 calls
        // is 0.5 ms each, far too little for a call that waited on the network.
        for (int k = 0; k < 10000; ++k) {
            link::TImagenES img;
            img.SalidaCinta = k % 2 != 0;
            p.FinSondeo(std::uint32_t(k), link::SondeoCorrecto(img));
        }
        EXPECT_LT(std::chrono::steady_clock::now() - inicio, 5s);
        EXPECT_FALSE(p.Conectado());
    }
    // Read after the publisher's block has ended, so the search for the password covers all that
    // it traced, its stop included.
    const std::string todo = m_trazas.Todo();
    EXPECT_NE(todo.find("not authorised"), std::string::npos) << todo;
    EXPECT_EQ(todo.find("MalaClave77"), std::string::npos) << todo;

    // The right one gets in, so the refusal was about the password.
    TConfigPublicacion buena = mala;
    buena.contrasena = "BuenaClave1";
    // Separate traces, so that the refusals of the wrong password don't mix with this connection.
    TTrazas otras;
    TPublicador p(buena, "t", otras.Funcion(), Rapidos());
    ASSERT_TRUE(EsperarConectado(p)) << otras.Todo();
    TCliente c(broker.Puerto(), "plcmon/st1/estado", "alumno", "BuenaClave1");
    EXPECT_GE(c.Esperar(EstadoCon("en_linea", true), kPlazo), 0);
    EXPECT_EQ(otras.Todo().find("BuenaClave1"), std::string::npos);
}

TEST_F(Publicador, TlsVerificaElBroker) {
    testsupport::CrearCertificados(m_dir.Path());
    // A second CA, under a prefix, that did not sign the broker's certificate.
    testsupport::CrearCertificados(m_dir.Path(), "otra-");
    TBroker broker(m_dir, {"", "", m_dir.Path()});
    // Listens on the plain port with a wildcard for the station, so it would also see a state from
    // "ajena".
    TCliente c(broker.Puerto(), "plcmon/+/estado");
    ASSERT_TRUE(c.Suscrito());

    TConfigPublicacion ajena = Config(broker.PuertoTls(), "ajena");
    ajena.tls = true;
    ajena.archivoCA = m_dir / "otra-ca.crt";
    TTrazas trazasAjena;
    // Starts first and keeps trying while the good publisher connects, which shows that the TLS
    // port works and that the CA alone makes the difference.
    TPublicador rechazado(ajena, "t", trazasAjena.Funcion(), Rapidos());

    TConfigPublicacion propia = Config(broker.PuertoTls());
    propia.tls = true;
    propia.archivoCA = m_dir / "ca.crt";
    TPublicador p(propia, "t", m_trazas.Funcion(), Rapidos());
    ASSERT_TRUE(EsperarConectado(p)) << m_trazas.Todo();
    EXPECT_GE(c.Esperar(EstadoCon("en_linea", true), kPlazo), 0);

    ASSERT_TRUE(trazasAjena.EsperarTexto("certificate verify failed")) << trazasAjena.Todo();
    EXPECT_FALSE(rechazado.Conectado());
    EXPECT_NE(trazasAjena.Lineas().front().find("mqtts://127.0.0.1:"), std::string::npos);
    // The rejected station must not have published anything, not even its first state.
    for (const TMensaje& m : c.Mensajes()) {
        EXPECT_NE(m.tema, "plcmon/ajena/estado");
    }
}

// An environment variable for the life of a test.
class TVariable {
  public:
    // Copies the old value before setenv, which may invalidate the pointer from getenv. The name
    // is kept as a pointer, so it should be a literal or something else that outlives the object.
    TVariable(const char* nombre, const std::string& valor) : m_nombre(nombre) {
        if (const char* v = std::getenv(nombre)) {
            m_antes = v;
            m_habia = true;
        }
        ::setenv(nombre, valor.c_str(), 1);
    }
    // Puts the old value back, or removes the variable if there was none: an empty variable and an
    // unset one are different to a program that reads it.
    ~TVariable() {
        if (m_habia) {
            ::setenv(m_nombre, m_antes.c_str(), 1);
        } else {
            ::unsetenv(m_nombre);
        }
    }
    // A copy would restore the variable a second time, possibly over a newer value.
    TVariable(const TVariable&) = delete;
    TVariable& operator=(const TVariable&) = delete;

  private:
    const char* m_nombre;
    std::string m_antes;
    bool m_habia = false;
};

// Counts lines, not occurrences: a line with the text twice adds 1.
int VecesEnTraza(const std::vector<std::string>& v, const std::string& texto) {
    int n = 0;
    for (const std::string& l : v) {
        n += l.find(texto) != std::string::npos ? 1 : 0;
    }
    return n;
}

// The system's store (here the test's CA through SSL_CERT_FILE) must serve
// every reconnect, not only the first connect.
TEST_F(Publicador, TlsConElAlmacenDelSistemaVuelveTrasReiniciarElBroker) {
    testsupport::CrearCertificados(m_dir.Path());
    testsupport::CrearCertificados(m_dir.Path(), "otra-");
    // An empty directory for SSL_CERT_DIR, so that OpenSSL finds no certificates there and
    // SSL_CERT_FILE alone decides what is trusted.
    std::filesystem::create_directory(m_dir / "vacio");
    TVariable directorio("SSL_CERT_DIR", m_dir / "vacio");
    TBroker broker(m_dir, {"", "", m_dir.Path()});
    TConfigPublicacion c = Config(broker.PuertoTls());
    c.tls = true;
    std::unique_ptr<TPublicador> ajeno;
    TTrazas trazasAjeno;
    {
        // Another CA in the store: the broker is not trusted.
        TVariable archivo("SSL_CERT_FILE", m_dir / "otra-ca.crt");
        TConfigPublicacion otra = c;
        otra.estacion = "ajena";
        // Built while SSL_CERT_FILE names the other CA. The variable changes at the end of this
        // block, but the publisher lives on and is checked at the end of the test.
        ajeno = std::make_unique<TPublicador>(otra, "t", trazasAjeno.Funcion(), Rapidos());
    }
    TVariable archivo("SSL_CERT_FILE", m_dir / "ca.crt");
    TPublicador p(c, "t", m_trazas.Funcion(), Rapidos());
    ASSERT_TRUE(EsperarConectado(p)) << m_trazas.Todo();

    broker.Parar();
    ASSERT_TRUE(m_trazas.EsperarTexto("connection lost")) << m_trazas.Todo();
    std::this_thread::sleep_for(300ms); // a few attempts while it is away
    broker.Arrancar();
    ASSERT_TRUE(m_trazas.Esperar([](const std::vector<std::string>& v) {
        return VecesEnTraza(v, "connected as station st1") >= 2;
    })) << m_trazas.Todo();
    // The trace must not mention this option, neither at the first connection nor on the
    // reconnects.
    EXPECT_EQ(VecesEnTraza(m_trazas.Lineas(), "MOSQ_OPT_SSL_CTX"), 0) << m_trazas.Todo();
    TCliente tarde(broker.Puerto(), "plcmon/st1/estado");
    EXPECT_GE(tarde.Esperar(EstadoCon("en_linea", true), kPlazo), 0);

    // This publisher must still be refused, although SSL_CERT_FILE now names the right CA.
    ASSERT_TRUE(trazasAjeno.EsperarTexto("certificate verify failed")) << trazasAjeno.Todo();
    EXPECT_FALSE(ajeno->Conectado());
}

// A broker that announces a packet of 250 MB: the station reads none of it,
// says why it left, and tries again later.
TEST_F(Publicador, BrokerHostilConUnPaqueteEnormeNoSeLeeYSeCorta) {
    // 250 shifted by 20 bits is 262144000 bytes.
    constexpr std::size_t kAnunciado = 250u << 20;
    testsupport::TBrokerHostil hostil(kAnunciado);
    // Memory in use before the publisher exists, so that the later figure is only the growth.
    const long antes = testsupport::RssKb();
    TPublicador p(Config(hostil.Puerto()), "t", m_trazas.Funcion(), Rapidos());
    ASSERT_TRUE(m_trazas.EsperarTexto("the broker sent a packet of")) << m_trazas.Todo();
    ASSERT_TRUE(m_trazas.Esperar([](const std::vector<std::string>& v) {
        return VecesEnTraza(v, "the broker sent a packet of") >= 2; // it comes back, and leaves again
    })) << m_trazas.Todo();
    // The size in the trace is the whole packet: the announced 262144000 bytes plus 27 of header
    // and topic, 262144027.
    EXPECT_NE(m_trazas.Todo().find("packet of " + std::to_string(kAnunciado + 27) + " bytes"),
              std::string::npos)
        << m_trazas.Todo();
    EXPECT_GE(hostil.Cortadas(), 1);
    // What the kernel's buffers hold, at most (its header and topic are 27 bytes); never the packet.
    EXPECT_LT(hostil.Enviados(), 32u << 20);
    // Both figures are in KiB, so the limit is 100 MiB, well under the packet: holding it in
    // memory would fail here.
    EXPECT_LT(testsupport::RssKb() - antes, 100 * 1024) << "KiB";
    EXPECT_FALSE(p.Conectado());
}

// A CA file that can't be read is reported by an exception from the constructor, to the caller,
// and not by a trace line and endless retries.
TEST_F(Publicador, ArchivoCAIlegibleSeRechazaAlCrear) {
    TConfigPublicacion c = Config(1883);
    c.tls = true;
    c.archivoCA = m_dir / "no-existe.crt";
    EXPECT_THROW(TPublicador(c, "t", m_trazas.Funcion()), EConfigPublicacion);
}

// The link's calls and the destructor must not wait for a broker that gives no answer.
TEST_F(Publicador, BrokerMudoNoFrenaAlEnlace) {
    TBrokerMudo mudo;
    const auto creado = std::chrono::steady_clock::now();
    // Held by pointer so that its destruction can be triggered and timed inside the test.
    auto p = std::make_unique<TPublicador>(Config(mudo.Puerto()), "t", m_trazas.Funcion(), Rapidos());
    p->Conexion(0, true, Com2());
    const auto inicio = std::chrono::steady_clock::now();
    // Makes 40000 calls in all, two per turn, with a limit of 5 s: about 0.125 ms each. Every
    // seventh poll fails, starting with k = 0, so changes of state are mixed with changes of
    // image.
    for (int k = 0; k < 20000; ++k) {
        link::TImagenES img;
        img.SalidaCinta = k % 2 != 0;
        img.EntradaA1 = k % 3 != 0;
        link::RegistroTraza r;
        r.sentido = link::Sentido::Leido;
        r.vuelta = 12;
        p->Registrar(r);
        p->FinSondeo(std::uint32_t(k),
                     k % 7 != 0 ? link::SondeoCorrecto(img) : link::SondeoFallido("Timeout", img));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 5s);
    // The 0.5 s is esperaConnack from Rapidos(), 500 ms; changing it there changes this text.
    ASSERT_TRUE(m_trazas.EsperarTexto("no answer from the broker within 0.5 s")) << m_trazas.Todo();
    EXPECT_FALSE(p->Conectado());
    p.reset();
    // Measured from the creation, so it bounds the destructor as well: stopping in the middle of
    // an attempt must not hang.
    EXPECT_LT(std::chrono::steady_clock::now() - creado, 30s);
}

} // namespace
} // namespace plcmon::publicacion
