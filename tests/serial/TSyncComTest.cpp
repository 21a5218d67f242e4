/*
 * Runs TSyncCom against FakeDriver, whose clock, incoming bytes and failures the tests set, so
 * time-outs and stuck lines are checked to the exact millisecond. A test prepares the driver,
 * calls the component, then compares the returned text or raised message with the calls the driver
 * recorded. Table tests mostly build a new driver and component for each row, so no row inherits
 * an open port or a changed property. The driver has to outlive the component, which closes an
 * open port in its destructor.
 */
#include "serial/TSyncCom.h"

#include "platform/Exception.h"
#include "support/Casos.h"
#include "support/FakeDriver.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace plcmon::serial {
namespace {

using testsupport::FakeDriver;
using Call = FakeDriver::Call;

// Raised by Escribir, Leer and Vaciar on a closed port; the setters raise the next one on an open
// port. The whole text is compared, accents included.
const std::string kDesconectado = "Operación no disponible en puerto desconectado";
const std::string kConectado = "Operación no disponible en puerto conectado";

using testsupport::Mensaje;

class TSyncComTest : public ::testing::Test {
  protected:
    // Declared before com, so destroyed after it: com's destructor may still call CloseComm here.
    FakeDriver driver;
    TSyncCom com{nullptr, driver};

    // Opens the port and drops the records of doing so, so that a test which expects no driver
    // calls sees only its own.
    void Abrir() {
        com.Abrir();
        ASSERT_TRUE(com.Conectado());
        driver.ClearRecords();
    }
};

// --- setters ---------------------------------------------------------------

struct CasoSetter {
    const char* nombre;
    // Whether the port is opened before the write.
    bool abierto;
    std::function<void(TSyncCom&)> escribir;
    // Widened to int, so that number and enumeration properties fit one table.
    std::function<int(const TSyncCom&)> leer;
    int esperado; // the property afterwards
    // The message the setter raises, or "" when it raises nothing.
    std::string mensaje;
};

// The port state is tested first: on an open port even writing the current 9600 raises, and 110
// gives the port message, not the range one. The rows on either side of a limit fix the ranges:
// Baudios takes 300 to 28800 and refuses 299 and 28801. A refused write leaves the old value,
// which is why those rows expect the defaults 9600, 8 and 1.
TEST_F(TSyncComTest, SettersTestPortStateThenSameValueThenRange) {
    const CasoSetter casos[] = {
        {"Baudios same value while open", true, [](TSyncCom& c) { c.SetBaudios(9600); },
         [](const TSyncCom& c) { return int{c.Baudios()}; }, 9600, kConectado},
        {"Baudios out of range while open", true, [](TSyncCom& c) { c.SetBaudios(110); },
         [](const TSyncCom& c) { return int{c.Baudios()}; }, 9600, kConectado},
        {"Baudios 110", false, [](TSyncCom& c) { c.SetBaudios(110); },
         [](const TSyncCom& c) { return int{c.Baudios()}; }, 9600, "Valor de Baudios inválido"},
        {"Baudios 299", false, [](TSyncCom& c) { c.SetBaudios(299); },
         [](const TSyncCom& c) { return int{c.Baudios()}; }, 9600, "Valor de Baudios inválido"},
        {"Baudios 28801", false, [](TSyncCom& c) { c.SetBaudios(28801); },
         [](const TSyncCom& c) { return int{c.Baudios()}; }, 9600, "Valor de Baudios inválido"},
        {"Baudios -300", false, [](TSyncCom& c) { c.SetBaudios(-300); },
         [](const TSyncCom& c) { return int{c.Baudios()}; }, 9600, "Valor de Baudios inválido"},
        {"Baudios 300", false, [](TSyncCom& c) { c.SetBaudios(300); },
         [](const TSyncCom& c) { return int{c.Baudios()}; }, 300, ""},
        {"Baudios 28800", false, [](TSyncCom& c) { c.SetBaudios(28800); },
         [](const TSyncCom& c) { return int{c.Baudios()}; }, 28800, ""},
        {"Baudios same value", false, [](TSyncCom& c) { c.SetBaudios(9600); },
         [](const TSyncCom& c) { return int{c.Baudios()}; }, 9600, ""},
        {"BitsDatos 4", false, [](TSyncCom& c) { c.SetBitsDatos(4); },
         [](const TSyncCom& c) { return int{c.BitsDatos()}; }, 8, "Valor de BitsDatos inválido"},
        {"BitsDatos 9", false, [](TSyncCom& c) { c.SetBitsDatos(9); },
         [](const TSyncCom& c) { return int{c.BitsDatos()}; }, 8, "Valor de BitsDatos inválido"},
        {"BitsDatos 5", false, [](TSyncCom& c) { c.SetBitsDatos(5); },
         [](const TSyncCom& c) { return int{c.BitsDatos()}; }, 5, ""},
        {"BitsDatos 7 while open", true, [](TSyncCom& c) { c.SetBitsDatos(7); },
         [](const TSyncCom& c) { return int{c.BitsDatos()}; }, 8, kConectado},
        {"BitsStop 0", false, [](TSyncCom& c) { c.SetBitsStop(0); },
         [](const TSyncCom& c) { return int{c.BitsStop()}; }, 1, "Valor de BitsStop inválido"},
        {"BitsStop 3", false, [](TSyncCom& c) { c.SetBitsStop(3); },
         [](const TSyncCom& c) { return int{c.BitsStop()}; }, 1, "Valor de BitsStop inválido"},
        {"BitsStop 2", false, [](TSyncCom& c) { c.SetBitsStop(2); },
         [](const TSyncCom& c) { return int{c.BitsStop()}; }, 2, ""},
        {"BitsStop 1 while open", true, [](TSyncCom& c) { c.SetBitsStop(1); },
         [](const TSyncCom& c) { return int{c.BitsStop()}; }, 1, kConectado},
        {"Puerto COM8", false, [](TSyncCom& c) { c.SetPuerto(pcCOM8); },
         [](const TSyncCom& c) { return int{c.Puerto()}; }, pcCOM8, ""},
        {"Puerto same value while open", true, [](TSyncCom& c) { c.SetPuerto(pcCOM1); },
         [](const TSyncCom& c) { return int{c.Puerto()}; }, pcCOM1, kConectado},
        {"Paridad space", false, [](TSyncCom& c) { c.SetParidad(pcEspacio); },
         [](const TSyncCom& c) { return int{c.Paridad()}; }, pcEspacio, ""},
        {"Paridad while open", true, [](TSyncCom& c) { c.SetParidad(pcMarca); },
         [](const TSyncCom& c) { return int{c.Paridad()}; }, pcSinParidad, kConectado},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        FakeDriver d;
        TSyncCom c{nullptr, d};
        if (caso.abierto) {
            c.Abrir();
        }
        // Abrir has left records of its own; without this the check for no driver calls would fail
        // on the open rows.
        d.ClearRecords();
        EXPECT_EQ(Mensaje([&] { caso.escribir(c); }), caso.mensaje);
        EXPECT_EQ(caso.leer(c), caso.esperado);
        EXPECT_TRUE(d.Records().empty()) << "a setter never talks to the driver";
    }
}

// The setter table counts on these values: they are what a refused write must leave in place.
TEST_F(TSyncComTest, ConstructorDefaults) {
    EXPECT_FALSE(com.Conectado());
    EXPECT_EQ(com.Puerto(), pcCOM1);
    EXPECT_EQ(com.Baudios(), 9600);
    EXPECT_EQ(com.BitsDatos(), 8);
    EXPECT_EQ(com.BitsStop(), 1);
    EXPECT_EQ(com.Paridad(), pcSinParidad);
}

// --- Abrir / Cerrar --------------------------------------------------------

TEST_F(TSyncComTest, DcbComesFromTheProperties) {
    // The first four fields are what the properties are set to, the last three what must reach the
    // block. Data bits go in as they are, but stop bits and parity are codes: one stop bit is 0
    // and two are 2, while none, odd, even, mark and space parity are 0 to 4.
    struct Caso {
        std::int16_t baudios, datos, stop;
        TParidadCom paridad;
        std::uint8_t byteSize, parity, stopBits;
    };
    const Caso casos[] = {
        {9600, 7, 2, pcPar, 7, 2, 2},   {300, 8, 1, pcSinParidad, 8, 0, 0}, {28800, 5, 1, pcImpar, 5, 1, 0},
        {1200, 6, 2, pcMarca, 6, 3, 2}, {19200, 8, 1, pcEspacio, 8, 4, 0},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(testing::Message() << caso.baudios << " " << caso.datos << " " << caso.stop);
        FakeDriver d;
        d.SetOpenResult(0x105); // only the low byte goes into the block
        TSyncCom c{nullptr, d};
        c.SetBaudios(caso.baudios);
        c.SetBitsDatos(caso.datos);
        c.SetBitsStop(caso.stop);
        c.SetParidad(caso.paridad);
        c.Abrir();
        const platform::DCB& dcb = d.LastDcb();
        // 0x105 cut to its low byte is 0x05.
        EXPECT_EQ(dcb.Id, 0x05);
        EXPECT_EQ(dcb.BaudRate, static_cast<std::uint16_t>(caso.baudios));
        EXPECT_EQ(dcb.ByteSize, caso.byteSize);
        EXPECT_EQ(dcb.Parity, caso.parity);
        EXPECT_EQ(dcb.StopBits, caso.stopBits);
        // Compared whole, not as a bit test, so any further flag set in the block fails here.
        EXPECT_EQ(dcb.Flags, platform::fBinary);
        EXPECT_EQ(dcb.TxDelay, 0);
        EXPECT_EQ(dcb.XonLim, 0);
    }
}

// The queues are flushed only after the device is configured, and the transmit queue goes before
// the receive queue.
TEST_F(TSyncComTest, AbrirOpensNamedPortConfiguresThenFlushesBothQueues) {
    com.SetPuerto(pcCOM2);
    com.Abrir();
    EXPECT_TRUE(com.Conectado());
    const auto opens = driver.Records(Call::OpenComm);
    // Stops the test here if there is no record, since opens[0] is read next.
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].data, "COM2");
    EXPECT_EQ(driver.LastInQueueSize(), 1024);
    EXPECT_EQ(driver.LastOutQueueSize(), 1024);
    // Only the listed kinds of call are compared, in the order they were made, so other driver
    // calls in between do not matter.
    EXPECT_EQ(driver.Sequence({Call::OpenComm, Call::SetCommState, Call::FlushComm}),
              (std::vector<Call>{Call::OpenComm, Call::SetCommState, Call::FlushComm, Call::FlushComm}));
    const auto flushes = driver.Records(Call::FlushComm);
    EXPECT_EQ(flushes[0].arg, 0); // transmit first
    EXPECT_EQ(flushes[1].arg, 1);

    com.Abrir(); // already open: nothing happens
    EXPECT_EQ(driver.OpenCount(), 1);
}

TEST_F(TSyncComTest, PortNamesRunFromCom1ToCom8) {
    for (int p = pcCOM1; p <= pcCOM8; ++p) {
        com.SetPuerto(static_cast<TPuertoCom>(p));
        // The enumeration starts at 0, so pcCOM1 gives "COM1" and pcCOM8, which is 7, gives
        // "COM8".
        EXPECT_EQ(com.NombrePuerto(), "COM" + std::to_string(p + 1));
    }
}

// A code without a message of its own, such as -5, gets the same text as IE_DEFAULT.
TEST_F(TSyncComTest, OpenCommFailuresGiveTheirMessagesAndLeaveItClosed) {
    const struct {
        int resultado;
        const char* mensaje;
    } casos[] = {
        {platform::IE_HARDWARE, "Puerto no disponible"},
        {platform::IE_OPEN, "El puerto ya está abierto"},
        {platform::IE_DEFAULT, "No se pudo abrir el puerto"},
        {-5, "No se pudo abrir el puerto"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.resultado);
        FakeDriver d;
        d.SetOpenResult(caso.resultado);
        // The system's text must turn up in the exception's detail, while its message stays the
        // fixed one from the table.
        d.SetLastError("/dev/ttyS1: No such device");
        TSyncCom c{nullptr, d};
        // Caught by hand because Mensaje yields only the message and the detail is checked too.
        try {
            c.Abrir();
            ADD_FAILURE() << "Abrir did not raise";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), caso.mensaje);
            EXPECT_NE(e.Detail().find("No such device"), std::string::npos);
        }
        EXPECT_FALSE(c.Conectado());
        // A failed open leaves nothing to configure and nothing to close, so neither call may be
        // made.
        EXPECT_TRUE(d.Records(Call::SetCommState).empty());
        EXPECT_TRUE(d.Records(Call::CloseComm).empty());
    }
}

// Here the device is already open when the configuration fails, so Abrir has to close it before
// raising; otherwise it would stay taken while Conectado says false.
TEST_F(TSyncComTest, SetCommStateFailureClosesTheDeviceAgain) {
    driver.SetCommStateResult(-1);
    EXPECT_EQ(Mensaje([&] { com.Abrir(); }), "No se pudo configurar el puerto");
    EXPECT_FALSE(com.Conectado());
    EXPECT_FALSE(driver.IsOpen());
    // FlushComm is in the filter although none is expected: a flush after the failure would show
    // up in the list.
    EXPECT_EQ(driver.Sequence({Call::SetCommState, Call::CloseComm, Call::FlushComm}),
              (std::vector<Call>{Call::SetCommState, Call::CloseComm}));
    // Closed means the setters work again.
    EXPECT_EQ(Mensaje([&] { com.SetBaudios(1200); }), "");
}

// Cerrar may be called at any time: before the first open and on the second call in a row it does
// not reach the driver.
TEST_F(TSyncComTest, CerrarClosesOnceAndOnlyWhenOpen) {
    com.Cerrar();
    EXPECT_TRUE(driver.Records(Call::CloseComm).empty());
    com.Abrir();
    com.Cerrar();
    com.Cerrar();
    EXPECT_EQ(driver.Records(Call::CloseComm).size(), 1u);
    EXPECT_FALSE(com.Conectado());
}

TEST_F(TSyncComTest, ConectadoOpensAndCloses) {
    com.SetConectado(true);
    EXPECT_TRUE(com.Conectado());
    EXPECT_TRUE(driver.IsOpen());
    com.SetConectado(false);
    EXPECT_FALSE(com.Conectado());
    EXPECT_FALSE(driver.IsOpen());
}

// While the component is being read, SetConectado(true) is only remembered, and Conectado stays
// false until Loaded acts on it. A stored false makes no driver call at all.
TEST(TSyncComStoredForm, StoredConectadoOpensOnlyAtLoadedWithAllSettingsApplied) {
    for (const bool almacenado : {true, false}) {
        SCOPED_TRACE(almacenado);
        FakeDriver d;
        TSyncCom c{nullptr, d};
        // The reader writes the stored values in declaration order.
        c.SetReading(true);
        // Written first on purpose: if the port opened here, SetPuerto on the next line would
        // raise, as setters do on an open port.
        c.SetConectado(almacenado);
        c.SetPuerto(pcCOM2);
        c.SetBitsDatos(7);
        c.SetBitsStop(2);
        c.SetParidad(pcPar);
        EXPECT_FALSE(c.Conectado());
        EXPECT_TRUE(d.Records(Call::OpenComm).empty());
        c.SetReading(false);
        c.Loaded();
        EXPECT_EQ(c.Conectado(), almacenado);
        if (almacenado) {
            // COM2 and the 7 data bits were written after Conectado, so finding them here shows
            // that the open waited for them.
            EXPECT_EQ(d.Records(Call::OpenComm).at(0).data, "COM2");
            EXPECT_EQ(d.LastDcb().ByteSize, 7);
            EXPECT_EQ(d.LastDcb().StopBits, platform::TWOSTOPBITS);
            EXPECT_EQ(d.LastDcb().Parity, platform::EVENPARITY);
        } else {
            EXPECT_TRUE(d.Records().empty());
        }
    }
}

TEST(TSyncComLifetime, DestroyClosesAnOpenPort) {
    FakeDriver d;
    {
        // The inner block ends the component's life while the driver is still there to be asked.
        TSyncCom c{nullptr, d};
        c.Abrir();
    }
    EXPECT_FALSE(d.IsOpen());
    EXPECT_EQ(d.Records(Call::CloseComm).size(), 1u);
}

TEST(TSyncComLifetime, OwnerDestroysTheComponentWhichClosesThePort) {
    FakeDriver d;
    auto owner = std::make_unique<TComponent>();
    // Not deleted here: the owner does it at reset, and the component's destructor then closes the
    // port.
    auto* c = new TSyncCom(owner.get(), d);
    EXPECT_EQ(c->Owner(), owner.get());
    c->Abrir();
    owner.reset();
    EXPECT_FALSE(d.IsOpen());
}

// --- operations on a closed port -------------------------------------------

TEST_F(TSyncComTest, OperationsOnAClosedPortRaiseAndTouchNothing) {
    // On an open port an empty Escribir and a Leer of 0 characters return without doing anything.
    // That they raise here shows that the port state is tested before those short cuts.
    const std::pair<const char*, std::function<void()>> casos[] = {
        {"Escribir", [&] { com.Escribir("@"); }},  {"Escribir empty", [&] { com.Escribir(""); }},
        {"Leer count 0", [&] { com.Leer(0, 0); }}, {"Leer", [&] { com.Leer(1, 300); }},
        {"Vaciar", [&] { com.Vaciar(); }},
    };
    for (const auto& [nombre, operacion] : casos) {
        SCOPED_TRACE(nombre);
        EXPECT_EQ(Mensaje(operacion), kDesconectado);
    }
    EXPECT_TRUE(driver.Records().empty());
}

// --- Leer ------------------------------------------------------------------

TEST_F(TSyncComTest, LeerTestsCountZeroThenCountThenTimeOut) {
    // The order shows where two arguments are bad at once: -1 with -1 gives the count message, and
    // count 0 hides a bad time. Counts go up to 255 and times up to 5000 ms.
    Abrir();
    const struct {
        std::int16_t cuenta, tiempo;
        const char* mensaje;
    } casos[] = {
        {0, -1, ""}, // count 0 returns before any range test
        {0, 5001, ""},
        {256, 300, "Número de caracteres inválido"},
        {-1, -1, "Número de caracteres inválido"},
        {255, 5001, "Tiempo de lectura inválido"},
        {1, -1, "Tiempo de lectura inválido"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(testing::Message() << caso.cuenta << " " << caso.tiempo);
        driver.ClearRecords();
        // Starts as something other than "", so a Leer that returns nothing cannot be mistaken for
        // one that was never assigned.
        std::string leido = "x";
        EXPECT_EQ(Mensaje([&] { leido = com.Leer(caso.cuenta, caso.tiempo); }), caso.mensaje);
        if (*caso.mensaje == '\0') {
            EXPECT_EQ(leido, "");
        }
        EXPECT_TRUE(driver.Records().empty()) << "nothing is asked of the driver";
    }
}

// The tick is an unsigned 32-bit count of milliseconds that goes back to 0. Elapsed time therefore
// has to be the difference now - start, which stays right across the wrap: from 0xFFFFFFFF, 300 ms
// later the tick is 299, and 299 - 0xFFFFFFFF is 300 modulo 2^32. Comparing the tick with a start
// + time deadline would go wrong there.
TEST_F(TSyncComTest, LeerTimesOutOnTheClockAlsoAcrossTheWrap) {
    const struct {
        std::uint32_t inicio;
        std::int16_t tiempo;
    } casos[] = {
        {1000, 300},
        {0xFFFFFFFFu - 100, 300}, // wraps 101 ms into the wait
        {0xFFFFFFFFu, 300},
        {0xFFFFFFFFu - 4999, 5000},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.inicio);
        FakeDriver d;
        TSyncCom c{nullptr, d};
        c.Abrir();
        d.SetTick(caso.inicio);
        // Two characters of the five asked for never complete the count, so the read has to run to
        // its time-out and then return what it has.
        d.Deliver("ab", 100); // fewer than asked for
        d.ClearRecords();
        EXPECT_EQ(c.Leer(5, caso.tiempo), "ab");
        EXPECT_EQ(static_cast<std::uint32_t>(d.Now() - caso.inicio), static_cast<std::uint32_t>(caso.tiempo));
        const auto lecturas = d.Records(Call::ReadComm);
        // A single read: the characters stay in the driver's queue until the wait is over and are
        // then fetched in one call.
        ASSERT_EQ(lecturas.size(), 1u);
        EXPECT_EQ(lecturas[0].arg, 5) << "the full count is asked for";
        // It sleeps for what is left instead of spinning.
        EXPECT_LE(d.Records(Call::WaitComm).size(), 3u);
    }
}

TEST_F(TSyncComTest, LeerEndsAsSoonAsTheCountHasArrived) {
    Abrir();
    driver.Deliver("@00", 40);
    driver.Deliver("SC", 90);
    const std::uint32_t inicio = driver.Now();
    // At 40 ms three characters are queued, one short; at 90 ms there are five, so the read ends
    // there, takes four and leaves the "C" for the next one.
    EXPECT_EQ(com.Leer(4, 5000), "@00S");
    EXPECT_EQ(driver.Now() - inicio, 90u);
    EXPECT_EQ(driver.InQueue(), "C");
}

// The rows fix the order of the tests inside Leer: a complete count first, then a time-out of 0,
// then a pending quit. A quit thus never costs the caller characters that could have been returned
// at once.
TEST_F(TSyncComTest, LeerReturnsAtOnceWhatIsAlreadyQueued) {
    const struct {
        const char* nombre;
        std::int16_t cuenta, tiempo;
        bool quit;
        const char* esperado;
    } casos[] = {
        {"count queued, long time-out", 3, 5000, false, "abc"},
        {"count queued beats a pending quit", 3, 5000, true, "abc"},
        {"time-out 0 takes what is there", 10, 0, false, "abcd"},
        {"time-out 0 is tested before a pending quit", 10, 0, true, "abcd"},
        {"quit pending, count not queued", 10, 300, true, ""},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        FakeDriver d;
        TSyncCom c{nullptr, d};
        c.Abrir();
        d.Deliver("abcd");
        d.SetQuit(caso.quit);
        const std::uint32_t inicio = d.Now();
        d.ClearRecords();
        EXPECT_EQ(c.Leer(caso.cuenta, caso.tiempo), caso.esperado);
        // The clock has not moved, so no row waited, not even those with a long time-out.
        EXPECT_EQ(d.Now(), inicio);
        EXPECT_TRUE(d.Records(Call::WaitComm).empty());
        // Picks the row where the quit wins; the four characters must still be in the queue
        // afterwards.
        if (caso.quit && *caso.esperado == '\0') {
            EXPECT_TRUE(d.Records(Call::ReadComm).empty()) << "a quit reads nothing";
            EXPECT_EQ(d.InQueue(), "abcd");
        }
    }
}

TEST_F(TSyncComTest, LeerRaisesOnAReadErrorAndOnHangUp) {
    for (const bool colgado : {false, true}) {
        SCOPED_TRACE(colgado);
        FakeDriver d;
        TSyncCom c{nullptr, d};
        c.Abrir();
        // The one character asked for has been delivered, and the read must raise all the same.
        d.Deliver("x");
        if (colgado) {
            d.HangUp();
        } else {
            d.SetReadError(-1);
        }
        EXPECT_EQ(Mensaje([&] { c.Leer(1, 300); }), "Error de lectura");
        // An error does not close the port: that is left to the caller, through Cerrar.
        EXPECT_TRUE(c.Conectado());
    }
}

// --- Escribir --------------------------------------------------------------

TEST_F(TSyncComTest, EscribirOfNothingWritesNothing) {
    Abrir();
    com.Escribir("");
    EXPECT_TRUE(driver.Records().empty());
}

TEST_F(TSyncComTest, EscribirWritesAllAndWaitsUntilSent) {
    Abrir();
    driver.Deliver("old"); // the receive queue is not touched
    // The bytes take 15 ms to leave, and Escribir must not return before then.
    driver.SetDrainMs(15);
    const std::uint32_t inicio = driver.Now();
    com.Escribir("@00SC0252*\r");
    EXPECT_EQ(driver.Written(), "@00SC0252*\r");
    EXPECT_EQ(driver.Now() - inicio, 15u);
    EXPECT_EQ(driver.InQueue(), "old");
    // A flush here would throw away "old", which the caller may still want to read.
    EXPECT_TRUE(driver.Records(Call::FlushComm).empty());
}

TEST_F(TSyncComTest, EscribirShortWriteRaisesWithoutWaiting) {
    Abrir();
    // The driver takes 3 of the 11 characters. That counts as a failed write at once, and the rest
    // is not tried again.
    driver.SetWriteLimit(3);
    EXPECT_EQ(Mensaje([&] { com.Escribir("@00SC0252*\r"); }), "Error de escritura");
    EXPECT_TRUE(driver.Records(Call::GetCommError).empty());
    EXPECT_TRUE(com.Conectado());
}

// The limit is characters x bits per character x 1000 / baud, rounded up to whole milliseconds,
// plus 1000. A character has a start bit, its data bits, a parity bit unless parity is off, and
// its stop bits. The last row is 1 + 8 + 1 + 2 = 12 bits at 1200 bit/s, exactly 10 ms, hence 1010.
TEST(TSyncComWrite, WriteLimitIsTheLineTimePlusOneSecond) {
    const struct {
        std::int16_t baudios, datos, stop;
        TParidadCom paridad;
        std::size_t caracteres;
        std::uint32_t limite;
    } casos[] = {
        // 11 characters of 1 + 7 + 1 + 2 bits = 121 bits: 12.6 ms, rounded up.
        {9600, 7, 2, pcPar, 11, 1013},
        // 255 characters of 10 bits at 300 bit/s: 8.5 s.
        {300, 8, 1, pcSinParidad, 255, 9500},
        // 17 characters of 1 + 5 + 1 bits at 28800: 4.13 ms.
        {28800, 5, 1, pcSinParidad, 17, 1005},
        {1200, 8, 2, pcMarca, 1, 1010},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(testing::Message() << caso.baudios << " x" << caso.caracteres);
        FakeDriver d;
        TSyncCom c{nullptr, d};
        c.SetBaudios(caso.baudios);
        c.SetBitsDatos(caso.datos);
        c.SetBitsStop(caso.stop);
        c.SetParidad(caso.paridad);
        EXPECT_EQ(c.LimiteEscritura(caso.caracteres), caso.limite);

        // A line that never drains fails there instead of hanging.
        c.Abrir();
        d.SetStuckTransmit(true);
        // 256 ms before the wrap, and since each limit is above 1000 ms, each row crosses it.
        d.SetTick(0xFFFFFF00u); // across the wrap as well
        const std::uint32_t inicio = d.Now();
        EXPECT_EQ(Mensaje([&] { c.Escribir(std::string(caso.caracteres, 'x')); }), "Error de escritura");
        // The write gives up at the limit itself, neither earlier nor a step later.
        EXPECT_EQ(static_cast<std::uint32_t>(d.Now() - inicio), caso.limite);
        EXPECT_LE(d.Records(Call::WaitComm).size(), 3u);
    }
}

// The line is stuck, so without the quit this write would raise at its limit. With it, the wait is
// dropped at once and no error is raised, though the characters have already been handed to the
// driver.
TEST_F(TSyncComTest, EscribirWaitEndsQuietlyOnAPendingQuit) {
    Abrir();
    driver.SetStuckTransmit(true);
    driver.SetQuit(true);
    const std::uint32_t inicio = driver.Now();
    EXPECT_EQ(Mensaje([&] { com.Escribir("@**\r"); }), "");
    EXPECT_EQ(driver.Now(), inicio);
    EXPECT_EQ(driver.Written(), "@**\r");
}

TEST_F(TSyncComTest, VaciarEmptiesTransmitThenReceive) {
    Abrir();
    driver.Deliver("stale");
    com.Vaciar();
    EXPECT_EQ(driver.InQueue(), "");
    const auto flushes = driver.Records(Call::FlushComm);
    // Both entries are read below, so the test must stop here if one is missing.
    ASSERT_EQ(flushes.size(), 2u);
    EXPECT_EQ(flushes[0].arg, 0);
    EXPECT_EQ(flushes[1].arg, 1);
}

} // namespace
} // namespace plcmon::serial
