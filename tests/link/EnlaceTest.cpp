#include "LinkFixture.h"
#include "link/Trama.h"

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

} // namespace
} // namespace plcmon::link
