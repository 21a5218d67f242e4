// The link thread over a real pseudo-terminal, with a PLC played on the
// master by a thread of the test: jobs in order, a command behind a poll,
// leaving a silent or trickling PLC at once, a late reply, a quit.
#include "link/HiloEnlace.h"
#include "link/Ordenes.h"
#include "link/Trama.h"
#include "platform/QuitRequest.h"
#include "platform/TtyDriver.h"
#include "support/Casos.h"
#include "support/Pty.h"
#include "support/Respondedor.h"

#include <gtest/gtest.h>

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace plcmon::link {
namespace {

using namespace std::chrono_literals;
using Reloj = std::chrono::steady_clock;

using testsupport::Accion;
using testsupport::RespuestaBuena;

// The results as the caller's thread would see them: the commands' from the
// link thread's callback, every poll's from the event stream (the pump
// drops those of an older generation itself).
class Buzon : public IEventos {
  public:
    void Registrar(const RegistroTraza&) override {}
    void FinSondeo(std::uint32_t, const TResultado& r) override { Entregar(r); }
    void Entregar(const TResultado& r) {
        {
            // The inner block releases the mutex before the notification, so a woken waiter can
            // take it at once.
            std::lock_guard lock(m_mutex);
            m_resultados.push_back(r);
        }
        m_cambio.notify_all();
    }
    // Counts results since the fixture was built, not new ones: after one result has been seen,
    // waiting for the next means asking for 2. The predicate also covers results that came before
    // the call, and false means the limit passed first.
    bool Esperar(std::size_t n, std::chrono::milliseconds limite = 5000ms) {
        std::unique_lock lock(m_mutex);
        return m_cambio.wait_for(lock, limite, [&] { return m_resultados.size() >= n; });
    }
    std::vector<TResultado> Resultados() const {
        // Hands out a copy, so a test can walk through it while the link thread goes on adding.
        std::lock_guard lock(m_mutex);
        return m_resultados;
    }
    // Those of generation `g`, as the pump would keep them.
    std::vector<TResultado> De(std::uint64_t g) const {
        // Resultados takes the lock itself. The mutex is not recursive, so it must not be held
        // here.
        std::vector<TResultado> r = Resultados();
        std::erase_if(r, [g](const TResultado& x) { return x.generacion != g; });
        return r;
    }

  private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cambio;
    std::vector<TResultado> m_resultados;
};

// Counts the polls the event stream reports and keeps how the last reply ended.
class Contador : public IEventos {
  public:
    void Registrar(const RegistroTraza& r) override {
        // Requests are skipped, so a later write does not hide how the last reply ended.
        if (r.sentido == Sentido::Leido) {
            std::lock_guard lock(m_mutex);
            m_ultimoFin = r.fin;
        }
    }
    std::optional<FinRespuesta> UltimoFin() const {
        std::lock_guard lock(m_mutex);
        return m_ultimoFin;
    }
    void FinSondeo(std::uint32_t, const TResultado& r) override { (r.Correcto() ? buenos : fallidos)++; }
    void Conexion(std::uint32_t, bool abierto, const AjustesLinea& linea) override {
        (abierto ? aperturas : cierres)++;
        // These plain members have no lock. The test that reads them first waits on Buzon, whose
        // mutex orders the reads after the opening that came before the results.
        puerto = linea.puerto;
        // Device and parity are taken from the opening only, so the closing event leaves them as
        // they were.
        if (abierto) {
            dispositivo = linea.dispositivo;
            paridad = linea.paridad;
        }
    }
    void Fallo(std::uint32_t, const std::string& mensaje, const std::string& detalle) override {
        {
            std::lock_guard lock(m_mutex);
            // The brackets are added even for an empty detail, unlike in FormatearFallo.
            m_fallos.push_back(mensaje + " (" + detalle + ")");
        }
        m_cambio.notify_all();
    }
    std::vector<std::string> Fallos() const {
        std::lock_guard lock(m_mutex);
        return m_fallos;
    }
    bool EsperarFallos(std::size_t n, std::chrono::milliseconds limite = 5000ms) {
        std::unique_lock lock(m_mutex);
        return m_cambio.wait_for(lock, limite, [&] { return m_fallos.size() >= n; });
    }
    // Atomic because the events may come from the link thread while the test reads the counts.
    std::atomic<int> buenos{0}, fallidos{0}, aperturas{0}, cierres{0};
    std::string puerto;
    std::string dispositivo;
    AjustesLinea::Paridad paridad = AjustesLinea::Paridad::Ninguna;

  private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cambio;
    std::optional<FinRespuesta> m_ultimoFin;
    std::vector<std::string> m_fallos;
};

// Joins a THiloEnlace on the slave side of a pseudo-terminal to a scripted Respondedor on the
// master side. A test sets the script first, then asks for jobs, then waits on Buzon, Contador or
// the requests the responder has seen.
class HiloEnlaceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The quit request is a single object for the whole process, so one left standing by a
        // test would reach the next; TearDown clears it as well.
        platform::QuitRequest::Instance().ResetForTests();
        // Has to be read before the link opens the port, as the abandon test compares the restored
        // settings with these.
        ASSERT_EQ(ioctl(pty.SlaveFd(), TCGETS2, &antes), 0);
        driver.SetPortPath("COM2", pty.SlavePath());
        com.SetPuerto(serial::pcCOM2);
        com.SetBitsDatos(7);
        com.SetBitsStop(2);
        com.SetParidad(serial::pcPar);
        // Contador joins before Buzon because a test woken by Buzon goes on to read the counters,
        // which are up to date only if the bus serves its sinks in this order.
        bus.Anadir(&eventos);
        bus.Anadir(&buzon);
        hilo.Abrir();
    }
    void TearDown() override { platform::QuitRequest::Instance().ResetForTests(); }

    static std::vector<std::string> Cabeceras(const std::vector<std::string>& peticiones) {
        std::vector<std::string> c;
        for (const std::string& p : peticiones) {
            // Seven characters tell the requests apart: "@00SC0050*" becomes "@00SC00" and
            // "@00SC0252*" becomes "@00SC02". A shorter request is kept whole.
            c.push_back(p.substr(0, 7));
        }
        return c;
    }

    // The order of these members matters. They are destroyed in reverse, so hilo goes first, while
    // the link, the bus, the sinks and the terminal it uses still exist.
    testsupport::Pty pty;
    termios2 antes{};
    platform::TtyDriver driver;
    serial::TSyncCom com{nullptr, driver};
    Contador eventos;
    Buzon buzon;
    TBusEventos bus;
    TEnlace enlace{com, &bus};
    testsupport::Respondedor plc{pty};
    THiloEnlace hilo{enlace, [this](const TResultado& r) { buzon.Entregar(r); }};
};

TEST_F(HiloEnlaceTest, JobsRunOneAtATimeInTheOrderAskedAndAPollIsDeliveredOnce) {
    plc.SetGuion([](const std::string& p) {
        Accion r = RespuestaBuena(p);
        r.retraso = 20ms; // slower than a tick: the command must wait behind the poll
        return r;
    });
    hilo.Pedir(Trabajo::Sondeo);
    hilo.Pedir(Trabajo::ModoProgram);
    hilo.Pedir(Trabajo::Sondeo);
    ASSERT_TRUE(buzon.Esperar(3));

    // A poll is two exchanges, RR00 and RR01, and the command queued behind it must not slip in
    // between them.
    const std::vector<std::string> orden = {"@00RR00", "@00RR01", "@00SC00", "@00RR00", "@00RR01"};
    EXPECT_EQ(Cabeceras(plc.Peticiones()), orden);
    const std::vector<TResultado> r = buzon.Resultados();
    // A poll that came both through the callback and through the event stream would add an entry
    // here or shift the order checked below.
    ASSERT_EQ(r.size(), 3U);
    EXPECT_EQ(r[0].trabajo, Trabajo::Sondeo);
    EXPECT_EQ(r[1].trabajo, Trabajo::ModoProgram);
    EXPECT_EQ(r[2].trabajo, Trabajo::Sondeo);
    for (const TResultado& x : r) {
        EXPECT_FALSE(x.fallo) << MensajeDe(x.fallo);
    }
    EXPECT_TRUE(r[0].imagen.EntradaMarcha && r[0].imagen.EntradaB1 && r[0].imagen.SalidaCinta);
    EXPECT_EQ(eventos.buenos.load(), 2);
    // Three jobs share one opening of the port.
    EXPECT_EQ(eventos.aperturas.load(), 1);
    EXPECT_EQ(eventos.puerto, "COM2");
    // The diagnostics name the device and the parity the port was opened with.
    EXPECT_EQ(eventos.dispositivo, pty.SlavePath());
    EXPECT_EQ(eventos.paridad, AjustesLinea::Paridad::Par);
}

TEST_F(HiloEnlaceTest, AbandoningATricklingPlcEndsTheWaitAtOnceAndNothingIsDelivered) {
    // 48 characters 250 ms apart: nearly 12 s to the end of the reply.
    plc.SetGuion([](const std::string&) { return Accion{.enviar = std::string(48, '0'), .goteo = 250ms}; });
    hilo.Pedir(Trabajo::Sondeo);
    ASSERT_TRUE(plc.EsperarPeticiones(1));
    std::this_thread::sleep_for(600ms); // a few characters in

    const auto inicio = Reloj::now();
    // Abandonar cuts the wait and starts a new generation, and Cerrar then closes the port. At
    // this point the reply still has about 11 s to run, so the 2 s bound tells a cut wait from a
    // full one even on a slow machine.
    hilo.Abandonar();
    hilo.Cerrar();
    const auto tardo = Reloj::now() - inicio;

    EXPECT_LT(tardo, 2s) << "Desconectar waited for the PLC";
    EXPECT_FALSE(com.Conectado());
    EXPECT_EQ(eventos.cierres.load(), 1);
    // Leaves time for a stray delivery to turn up before the results are checked.
    std::this_thread::sleep_for(50ms);
    for (const TResultado& r : buzon.Resultados()) {
        EXPECT_NE(r.generacion, hilo.Generacion())
            << "an abandoned poll is told only as of its old generation";
    }
    EXPECT_EQ(eventos.UltimoFin(), FinRespuesta::Abandonada) << "the cut wait is traced as no time-out";
    termios2 despues{};
    // Terminal settings belong to the device, not to a descriptor, so the test's own descriptor
    // shows what the driver left behind.
    ASSERT_EQ(ioctl(pty.SlaveFd(), TCGETS2, &despues), 0);
    EXPECT_EQ(despues.c_lflag, antes.c_lflag);
    EXPECT_EQ(despues.c_iflag, antes.c_iflag);
    EXPECT_EQ(despues.c_cflag, antes.c_cflag) << "the port gets its old settings back";
}

TEST_F(HiloEnlaceTest, QueuedJobsOfAnAbandonedGenerationNeverRun) {
    plc.SetGuion([](const std::string& p) {
        Accion r = RespuestaBuena(p);
        r.retraso = 100ms;
        return r;
    });
    hilo.Pedir(Trabajo::Sondeo);
    hilo.Pedir(Trabajo::ModoProgram);
    hilo.Pedir(Trabajo::ModoMonitor);
    // Once the first request is on the line, the poll is running and the two commands are still
    // queued, which is the state Abandonar has to deal with.
    ASSERT_TRUE(plc.EsperarPeticiones(1));
    hilo.Abandonar();
    hilo.Pedir(Trabajo::Inicializa);
    // This counts results of both generations, so the cut poll may satisfy it alone. The pause
    // that follows gives Inicializa time to finish and a wrongly kept command time to show itself.
    ASSERT_TRUE(buzon.Esperar(1));
    std::this_thread::sleep_for(150ms);

    const std::vector<TResultado> r = buzon.De(hilo.Generacion());
    ASSERT_EQ(r.size(), 1U);
    EXPECT_EQ(r[0].trabajo, Trabajo::Inicializa);
    EXPECT_EQ(r[0].generacion, hilo.Generacion());
    // The line is checked too, because filtering by generation would hide a command that was sent
    // but whose result is old.
    for (const std::string& p : plc.Peticiones()) {
        EXPECT_FALSE(p.starts_with("@00SC")) << "an abandoned command reached the line: " << p;
    }
}

TEST_F(HiloEnlaceTest, CommandsDroppedByDesconectarAreReportedAsNotSent) {
    plc.SetGuion([](const std::string& p) {
        Accion r = RespuestaBuena(p);
        r.retraso = 150ms;
        return r;
    });
    hilo.Pedir(Trabajo::Sondeo);
    hilo.Pedir(Trabajo::ModoMonitor);
    hilo.Pedir(Trabajo::Sondeo);
    hilo.Pedir(Trabajo::Inicializa);
    ASSERT_TRUE(plc.EsperarPeticiones(1));
    // One poll is waiting for its reply here, with a command, a poll and another command behind
    // it. Only the two commands are to be reported, in the order they were asked for.
    hilo.Abandonar();
    hilo.Cerrar();
    const std::vector<std::string> esperados = {
        "Orden no enviada: Modo Monitor (COM2: se desconectó antes de su turno)",
        "Orden no enviada: Inicializa (COM2: se desconectó antes de su turno)",
    };
    // Read without waiting, so both reports must have been made by the time Cerrar returns.
    EXPECT_EQ(eventos.Fallos(), esperados) << "the polls dropped with them are no user's command";
    // Both prefixes are needed: the mode commands start with "@00SC", while Inicializa goes out as
    // "@**".
    for (const std::string& p : plc.Peticiones()) {
        EXPECT_FALSE(p.starts_with("@00SC") || p.starts_with("@**")) << p;
    }
}

TEST_F(HiloEnlaceTest, ACommandWhoseCheckOfTheStepFailsOrIsCutShortWasNotSent) {
    // A silent PLC: the poll times out, so the next command checks the step first.
    plc.SetGuion([](const std::string&) { return Accion{}; });
    hilo.Pedir(Trabajo::Sondeo);
    hilo.Pedir(Trabajo::ModoMonitor);
    ASSERT_TRUE(buzon.Esperar(2));
    EXPECT_EQ(MensajeDe(buzon.Resultados()[1].fallo), "Timeout");
    // The result and the failure event arrive by separate calls, so having one does not mean the
    // other is there yet.
    ASSERT_TRUE(eventos.EsperarFallos(1));
    EXPECT_EQ(eventos.Fallos()[0],
              "Orden no enviada: Modo Monitor (COM2: antes falló la sincronización de la línea: Timeout)");

    // Desconectar while the check waits.
    hilo.Pedir(Trabajo::ModoProgram);
    // The count adds up as one read of the failed poll, the check before ModoMonitor and the check
    // before ModoProgram, so the third request means the last check is now waiting.
    ASSERT_TRUE(plc.EsperarPeticiones(3));
    hilo.Abandonar();
    ASSERT_TRUE(eventos.EsperarFallos(2));
    // The wording depends on how far the command got: one cut during its check is "antes de
    // enviarla", while one still in the queue is "antes de su turno".
    EXPECT_EQ(eventos.Fallos()[1], "Orden no enviada: Modo program (COM2: se desconectó antes de enviarla)");
    for (const std::string& p : plc.Peticiones()) {
        EXPECT_FALSE(p.starts_with("@00SC")) << p;
    }
}

TEST_F(HiloEnlaceTest, AReplyAfterItsTimeOutIsNeverTakenForALaterExchange) {
    // The first input read is answered late, with a word that no good reply
    // carries; everything after it is answered at once.
    std::atomic<int> lecturas{0};
    // The counter goes up only for input reads, because && stops at a prefix that does not match,
    // and the old value 0 picks the first one. It is atomic since the script may run on the
    // responder's thread.
    plc.SetGuion([&](const std::string& p) {
        if (p.starts_with("@00RR0000") && lecturas++ == 0) {
            // The late reply is well formed: its check digits 41 are the XOR of the characters
            // before them, 0x40 for "@" and 0x01 for what the digits leave. The checksum therefore
            // cannot reject it, and only its lateness can.
            return Accion{.enviar = "@00RR00000141*\r", .retraso = 380ms};
        }
        return RespuestaBuena(p);
    });
    hilo.Pedir(Trabajo::Sondeo);
    ASSERT_TRUE(buzon.Esperar(1));
    EXPECT_EQ(MensajeDe(buzon.Resultados()[0].fallo), "Timeout");
    EXPECT_EQ(eventos.UltimoFin(), FinRespuesta::Timeout);
    for (int i = 0; i < 3; ++i) {
        hilo.Pedir(Trabajo::Sondeo);
        ASSERT_TRUE(buzon.Esperar(static_cast<std::size_t>(i) + 2));
    }
    const std::vector<TResultado> r = buzon.Resultados();
    // Starts at 1 because entry 0 is the poll that timed out.
    for (std::size_t i = 1; i < r.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_FALSE(r[i].fallo) << MensajeDe(r[i].fallo);
        EXPECT_TRUE(r[i].imagen.EntradaMarcha);
        EXPECT_TRUE(r[i].imagen.EntradaA0) << "the late word 0001 was decoded as a later reply";
        EXPECT_TRUE(r[i].imagen.EntradaB1);
        EXPECT_TRUE(r[i].imagen.SalidaVenturi);
    }
}

TEST_F(HiloEnlaceTest, AQuitRequestEndsASilentWaitAtOnce) {
    plc.SetGuion([](const std::string&) { return Accion{}; });
    hilo.Pedir(Trabajo::ModoMonitor);
    ASSERT_TRUE(plc.EsperarPeticiones(1));
    const auto inicio = Reloj::now();
    platform::QuitRequest::Instance().Request();
    ASSERT_TRUE(buzon.Esperar(1, 2000ms));
    // This bound has to stay below the reply time-out of the link, or a wait that simply ran out
    // would pass as well.
    EXPECT_LT(Reloj::now() - inicio, 250ms) << "the wait ran to its time-out";
    // A command cut by a quit is still delivered, with its failure set, so the caller is not left
    // waiting.
    EXPECT_TRUE(buzon.Resultados()[0].fallo);
}

// Uses no fixture, as there is neither a bus nor a responder here. The callback runs on the
// calling thread, so a plain vector without a lock is enough.
TEST(HiloEnlaceEnLinea, RunsEachJobInsideTheCallAndDeliversItThere) {
    testsupport::Pty pty;
    platform::TtyDriver driver;
    driver.SetPortPath("COM2", pty.SlavePath());
    serial::TSyncCom com{nullptr, driver};
    com.SetPuerto(serial::pcCOM2);
    TEnlace enlace{com};
    std::vector<TResultado> recibidos;
    THiloEnlace hilo{enlace, [&](const TResultado& r) { recibidos.push_back(r); },
                     THiloEnlace::Modo::EnLinea};
    hilo.Abrir();
    hilo.Pedir(Trabajo::Inicializa);
    // Checked straight after Pedir with no wait: in this mode the job is over when the call
    // returns.
    ASSERT_EQ(recibidos.size(), 1U);
    EXPECT_FALSE(recibidos[0].fallo);
    // Nobody answers on the master, yet the job succeeded, so Inicializa waits for no reply. Its
    // four characters are still there to be read afterwards.
    EXPECT_EQ(pty.ReadMaster(4, 1000ms), "@**\r");
    hilo.Cerrar();
    EXPECT_FALSE(com.Conectado());
}

} // namespace
} // namespace plcmon::link
