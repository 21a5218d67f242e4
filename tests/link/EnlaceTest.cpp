#include "LinkFixture.h"
#include "link/Ordenes.h"
#include "link/Trama.h"
#include "platform/Cancelacion.h"

#include <functional>
#include <vector>

namespace plcmon::link {
namespace {

using testsupport::FakeDriver;
using Call = FakeDriver::Call;

TEST_F(LinkTest, LeerRespuestaReadsUpToTheCarriageReturn) {
    const struct {
        const char* nombre;
        std::string linea;
        std::string respuesta;
        std::string queda; // left in the receive queue
    } casos[] = {
        {"normal reply", "@00SC0050*\r", "@00SC0050*", ""},
        {"carriage return first", "\r@00SC0050*\r", "", "@00SC0050*\r"},
        {"error reply unchanged", "@00RR1341*\r", "@00RR1341*", ""},
        {"stops at the first carriage return", "@00SC0050*\rxyz", "@00SC0050*", "xyz"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        com.Vaciar();
        traza.registros.clear();
        driver.Deliver(caso.linea);
        EXPECT_EQ(enlace.LeerRespuesta(), caso.respuesta);
        EXPECT_EQ(driver.InQueue(), caso.queda);
        ASSERT_EQ(traza.registros.size(), 1u);
        EXPECT_EQ(traza.registros[0].sentido, Sentido::Leido);
        EXPECT_EQ(traza.registros[0].bytes, caso.respuesta);
        EXPECT_EQ(traza.registros[0].fin, FinRespuesta::Completa);
    }
}

TEST_F(LinkTest, LeerRespuestaAsksForOneCharacterAtATimeWith300ms) {
    driver.Deliver("@00SC0050*\r");
    enlace.LeerRespuesta();
    const auto lecturas = driver.Records(Call::ReadComm);
    ASSERT_EQ(lecturas.size(), 11u);
    for (const auto& r : lecturas) {
        EXPECT_EQ(r.arg, 1);
    }
}

TEST_F(LinkTest, SixtyCharactersGiveTheFirst48AndTheRestWaitsForTheNextFlush) {
    std::string sesenta;
    for (int i = 0; i < 60; ++i) {
        sesenta += static_cast<char>('A' + i % 26);
    }
    driver.Deliver(sesenta);
    const std::uint32_t inicio = driver.Now();
    EXPECT_EQ(enlace.LeerRespuesta(), sesenta.substr(0, 48));
    EXPECT_EQ(driver.Now(), inicio) << "returns as soon as the 48th has arrived";
    EXPECT_EQ(driver.InQueue(), sesenta.substr(48));
    ASSERT_EQ(traza.registros.size(), 1u);
    EXPECT_EQ(traza.registros[0].fin, FinRespuesta::Cortada);

    const std::string trama = FormarTrama("@00SC02");
    driver.OnWrite(trama, "@00SC0050*\r", 8);
    EXPECT_EQ(enlace.EnviarOrden(trama), "@00SC0050*");
}

TEST_F(LinkTest, SilenceInTheMiddleOfAReplyTimesOut300msAfterTheLastCharacter) {
    driver.SetTick(0xFFFFFF00u); // the silence spans the wrap of the tick count
    const std::uint32_t inicio = driver.Now();
    const std::string parte = "@00RR";
    for (std::size_t i = 0; i < parte.size(); ++i) {
        driver.Deliver(parte.substr(i, 1), static_cast<std::uint32_t>(40 * i));
    }
    std::string leido = "x";
    EXPECT_EQ(Mensaje([&] { leido = enlace.LeerRespuesta(); }), "Timeout");
    EXPECT_EQ(leido, "x") << "nothing is returned";
    EXPECT_EQ(static_cast<std::uint32_t>(driver.Now() - inicio), 4 * 40u + 300u);
    ASSERT_EQ(traza.registros.size(), 1u);
    EXPECT_EQ(traza.registros[0].bytes, parte);
    EXPECT_EQ(traza.registros[0].fin, FinRespuesta::Timeout);
    EXPECT_EQ(traza.registros[0].ms, driver.Now());
}

TEST_F(LinkTest, PendingQuitGivesTimeoutAtOnce) {
    driver.SetQuit(true);
    const std::uint32_t inicio = driver.Now();
    EXPECT_EQ(Mensaje([&] { enlace.LeerRespuesta(); }), "Timeout");
    EXPECT_EQ(driver.Now(), inicio);
}

TEST_F(LinkTest, EnviarOrdenFlushesBeforeItWrites) {
    const std::string trama = FormarTrama("@00RR00000001");
    driver.Deliver("@00RR0000FFFF00*\r"); // an answer nobody read
    driver.OnWrite(trama, "@00RR0080254F*\r", 12);
    EXPECT_EQ(enlace.EnviarOrden(trama), "@00RR0080254F*");
    EXPECT_EQ(driver.Sequence({Call::FlushComm, Call::WriteComm, Call::ReadComm}).at(2), Call::WriteComm);
    EXPECT_EQ(driver.Records(Call::FlushComm).size(), 2u);
    EXPECT_EQ(driver.Written(), trama);
}

TEST_F(LinkTest, EnviarOrdenOnAClosedPortWritesNothing) {
    com.Cerrar();
    EXPECT_EQ(Mensaje([&] { enlace.EnviarOrden(FormarTrama("@00SC02")); }),
              "Operación no disponible en puerto desconectado");
    EXPECT_EQ(driver.Written(), "");
    EXPECT_TRUE(driver.Records(Call::WriteComm).empty());
    EXPECT_TRUE(traza.registros.empty());
}

TEST_F(LinkTest, TraceStampsFramesAndRepliesWithTheTick) {
    driver.SetTick(5000);
    driver.SetDrainMs(2);
    const std::string trama = FormarTrama("@00SC02");
    driver.OnWrite(trama, "@00SC0050*\r", 30);
    enlace.EnviarOrden(trama);
    ASSERT_EQ(traza.registros.size(), 2u);
    EXPECT_EQ(traza.registros[0].sentido, Sentido::Escrito);
    EXPECT_EQ(traza.registros[0].bytes, trama);
    EXPECT_EQ(traza.registros[0].ms, 5000u);
    EXPECT_EQ(traza.registros[1].sentido, Sentido::Leido);
    EXPECT_EQ(traza.registros[1].bytes, "@00SC0050*");
    EXPECT_EQ(traza.registros[1].ms, 5030u);

    enlace.SetTraza(nullptr); // no sink: the exchange works the same, nothing recorded
    EXPECT_EQ(enlace.EnviarOrden(trama), "@00SC0050*");
    EXPECT_EQ(traza.registros.size(), 2u);
}

TEST_F(LinkTest, AFailedReplySaysWhatWasWrongWithThePortAndTheBytes) {
    const std::string trama = FormarTrama("@00RR00000001");
    driver.OnWrite(trama, "@07RR00802548*\r", 5);
    try {
        enlace.EnviarOrden(trama);
        ADD_FAILURE() << "accepted";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Respuesta a otra orden");
        EXPECT_EQ(e.Detail(), "COM1: \"@07RR00802548*\" in reply to \"@00RR0000000141*\"");
    }
    // The reply itself is traced like any other.
    ASSERT_EQ(traza.registros.size(), 2u);
    EXPECT_EQ(traza.registros[1].bytes, "@07RR00802548*");
    EXPECT_EQ(traza.registros[1].fin, FinRespuesta::Completa);
}

// --- what earlier commands leave on the line --------------------------------

const std::string kEntradas = FormarTrama("@00RR00000001");

// The tick of each frame written, in order.
std::vector<std::uint32_t> Escrituras(const FakeDriver& driver) {
    std::vector<std::uint32_t> ticks;
    for (const auto& r : driver.Records(Call::WriteComm)) {
        ticks.push_back(r.tick);
    }
    return ticks;
}

TEST_F(LinkTest, ALateReplyIsDrainedNotTakenForTheNextExchanges) {
    driver.SetTick(1000);
    driver.OnWrite(kEntradas, "@00RR0080254F*\r", 350, 1); // 50 ms after the time-out
    driver.OnWrite(kEntradas, "@00RR00000040*\r", 6);
    EXPECT_EQ(Mensaje([&] { enlace.EnviarOrden(kEntradas); }), "Timeout");
    EXPECT_EQ(enlace.RespuestasDebidas(), 1);
    traza.registros.clear();

    EXPECT_EQ(enlace.EnviarOrden(kEntradas), "@00RR00000040*");
    EXPECT_EQ(enlace.RespuestasDebidas(), 0);
    // The request went out once the late reply had ended, not before.
    EXPECT_EQ(Escrituras(driver), (std::vector<std::uint32_t>{1000, 1350}));
    ASSERT_EQ(traza.registros.size(), 3u);
    EXPECT_EQ(traza.registros[0].bytes, "@00RR0080254F*"); // thrown away, answering no frame
    EXPECT_EQ(traza.registros[0].vuelta, -1);
    EXPECT_EQ(traza.registros[2].bytes, "@00RR00000040*");
    EXPECT_EQ(traza.registros[2].vuelta, 6);
}

TEST_F(LinkTest, WhatEachLeftoverCostsTheNextExchange) {
    // How long after the leftover's cause the next request goes out.
    const struct {
        const char* nombre;
        std::function<void(TEnlace&)> antes; // leaves something owed, or not
        std::uint32_t espera;
    } casos[] = {
        {"a good reply: nothing",
         [&](TEnlace& e) {
             driver.OnWrite(kEntradas, "@00RR0080254F*\r", 6, 1);
             e.EnviarOrden(kEntradas);
         },
         0},
        {"a time-out and a PLC that stays silent: 300 ms of quiet",
         [&](TEnlace& e) { Mensaje([&] { e.EnviarOrden(kEntradas); }); }, 300},
        {"run mode, its reply after 100 ms: until that reply ends",
         [&](TEnlace& e) {
             driver.OnWrite(FormarTrama(kModoRun), "@00SC0050*\r", 100, 1);
             e.ModoRun();
         },
         100},
        {"run mode with no PLC: 300 ms of quiet", [](TEnlace& e) { e.ModoRun(); }, 300},
        {"initialize, which has no reply: nothing", [](TEnlace& e) { e.Inicializa(); }, 0},
        {"an error end code, a whole reply: nothing",
         [&](TEnlace& e) {
             driver.OnWrite(kEntradas, "@00RR1342*\r", 6, 1);
             Mensaje([&] { e.EnviarOrden(kEntradas); });
         },
         0},
        {"an echo, the reply 40 ms behind it: until that reply ends",
         [&](TEnlace& e) {
             driver.OnWrite(kEntradas, "@00RR0000000141*\r", 0, 1);
             driver.Deliver("@00RR0080254F*\r", 40);
             Mensaje([&] { e.EnviarOrden(kEntradas); });
         },
         40},
        {"a reply cut at 48 characters, its end 30 ms later: until that end",
         [&](TEnlace& e) {
             driver.OnWrite(kEntradas, std::string(50, '0'), 0, 1);
             driver.Deliver("\r", 30);
             Mensaje([&] { e.EnviarOrden(kEntradas); });
         },
         30},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        TEnlace propio(com);
        caso.antes(propio);
        driver.ClearRecords();
        driver.OnWrite(kEntradas, "@00RR00000040*\r", 6, 1);
        const std::uint32_t inicio = driver.Now();
        EXPECT_EQ(propio.EnviarOrden(kEntradas), "@00RR00000040*");
        const auto escritas = Escrituras(driver);
        ASSERT_EQ(escritas.size(), 1u);
        EXPECT_EQ(escritas[0] - inicio, caso.espera);
    }
}

TEST_F(LinkTest, NothingOwedMeansTheExchangeStartsWithItsFlush) {
    driver.OnWrite(kEntradas, "@00RR0080254F*\r", 6);
    enlace.EnviarOrden(kEntradas);
    driver.ClearRecords();
    enlace.EnviarOrden(kEntradas);
    const auto llamadas = driver.Sequence(
        {Call::FlushComm, Call::WriteComm, Call::ReadComm, Call::GetCommError, Call::WaitComm});
    ASSERT_FALSE(llamadas.empty());
    EXPECT_EQ(llamadas[0], Call::FlushComm); // no look at the line before it
}

TEST_F(LinkTest, AFloodWithoutCarriageReturnEndsTheDrainAtItsBound) {
    const std::string trama = FormarTrama("@00SC02");
    std::string sesenta(60, '7');
    driver.Deliver(sesenta);
    EXPECT_EQ(enlace.LeerRespuesta(), sesenta.substr(0, 48));
    EXPECT_EQ(enlace.RespuestasDebidas(), 1);
    const std::uint32_t inicio = driver.Now();
    for (std::uint32_t t = 5; t <= 5000; t += 5) {
        driver.Deliver("7", t);
    }
    // A fresh reply behind the flood: the exchange still fails, but ends.
    driver.OnWrite(trama, "@00SC0050*\r", 8);
    EXPECT_EQ(Mensaje([&] { enlace.EnviarOrden(trama); }), "Respuesta mal formada");
    const auto escritas = Escrituras(driver);
    ASSERT_EQ(escritas.size(), 1u);
    EXPECT_GE(escritas[0] - inicio, com.LimiteEscritura(48));
    EXPECT_LT(escritas[0] - inicio, com.LimiteEscritura(48) + 10);
}

TEST_F(LinkTest, ACancelEndsTheDrainAtOnceAndKeepsWhatIsOwed) {
    platform::Cancelacion cancelacion;
    com.SetCancelacion(&cancelacion);
    enlace.ModoRun();
    cancelacion.Cancelar();
    const std::uint32_t inicio = driver.Now();
    EXPECT_EQ(Mensaje([&] { enlace.EnviarOrden(kEntradas); }), "Timeout");
    EXPECT_EQ(driver.Now(), inicio);
    EXPECT_GE(enlace.RespuestasDebidas(), 1);

    cancelacion.Rearmar();
    driver.OnWrite(kEntradas, "@00RR0080254F*\r", 6);
    driver.Advance(10);
    driver.Deliver("@00SC0050*\r", 20); // run mode's reply, late
    EXPECT_EQ(enlace.EnviarOrden(kEntradas), "@00RR0080254F*");
    com.SetCancelacion(nullptr);
}

} // namespace
} // namespace plcmon::link
