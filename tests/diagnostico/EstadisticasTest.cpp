#include "diagnostico/Estadisticas.h"
#include "diagnostico/Hora.h"

#include <ctime>

#include <gtest/gtest.h>

namespace plcmon::diagnostico {
namespace {

using link::AjustesLinea;
using link::FinRespuesta;
using link::RegistroTraza;
using link::Sentido;

TEST(Estadisticas, NearestRankQuantiles) {
    const struct {
        std::vector<std::int32_t> ordenadas;
        double q;
        std::int32_t valor;
    } casos[] = {
        {{}, 0.5, -1},
        {{7}, 0.5, 7},
        {{7}, 0.95, 7},
        {{1, 2}, 0.5, 1},
        {{1, 2, 3}, 0.5, 2},
        {{1, 2, 3, 4}, 0.5, 2},
        {{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}, 0.95, 100},
        {{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}, 0.9, 90},
        {{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}, 1.0, 100},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(::testing::Message() << c.ordenadas.size() << " values, q " << c.q);
        EXPECT_EQ(Cuantil(c.ordenadas, c.q), c.valor);
    }
}

TEST(Estadisticas, RoundTripsOfTheLastThousandExchanges) {
    TEstadisticas e;
    // 500 slow exchanges, then 1000 of 1..1000 ms: only the last thousand count.
    for (int i = 0; i < 500; ++i) {
        e.Registrar({0, Sentido::Leido, "@00RR0000000040*", FinRespuesta::Completa, 9999});
    }
    for (int v = 1000; v >= 1; --v) {
        e.Registrar({0, Sentido::Leido, "@00RR0000000040*", FinRespuesta::Completa, v});
    }
    // Written frames and replies without a frame carry no round trip.
    e.Registrar({0, Sentido::Escrito, "@00RR0000000141*\r", FinRespuesta::Completa, 5000});
    e.Registrar({0, Sentido::Leido, "x", FinRespuesta::Completa, -1});
    const TResumen r = e.Resumen(0);
    EXPECT_EQ(r.vueltas, 1000u);
    EXPECT_EQ(r.vueltaMin, 1);
    EXPECT_EQ(r.vueltaMediana, 500);
    EXPECT_EQ(r.vueltaP95, 950);
    EXPECT_EQ(r.vueltaMax, 1000);
}

TEST(Estadisticas, NoExchangeNoRoundTrip) {
    const TResumen r = TEstadisticas().Resumen(123);
    EXPECT_EQ(r.vueltaMin, -1);
    EXPECT_EQ(r.vueltaMax, -1);
    EXPECT_EQ(r.desdeUltimoCorrecto, -1);
    EXPECT_EQ(r.sondeosPorSegundo, 0.0);
}

TEST(Estadisticas, CharacterBitsFromTheLineSettings) {
    const struct {
        AjustesLinea linea;
        int bits;
    } casos[] = {
        {{"COM2", 9600, 7, 2, AjustesLinea::Paridad::Par}, 11},
        {{"COM1", 9600, 8, 1, AjustesLinea::Paridad::Ninguna}, 10},
        {{"COM1", 300, 5, 1, AjustesLinea::Paridad::Impar}, 8},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(BitsPorCaracter(c.linea), c.bits);
    }
}

// A 9600 7E2 poll: two frames and two replies of 16 characters and their CR,
// 68 characters of 11 bits: 77.9 ms of line time.
void Sondeo(TEstadisticas& e, std::uint32_t ms, bool correcto = true) {
    e.Registrar({ms, Sentido::Escrito, "@00RR0000000141*\r", FinRespuesta::Completa, -1});
    e.Registrar({ms, Sentido::Leido, "@00RR0000000040*", FinRespuesta::Completa, 30});
    e.Registrar({ms, Sentido::Escrito, "@00RR0100000140*\r", FinRespuesta::Completa, -1});
    e.Registrar({ms, Sentido::Leido, "@00RR0000000040*", FinRespuesta::Completa, 30});
    e.FinSondeo(ms, correcto ? link::SondeoCorrecto({}) : link::SondeoFallido({}));
}

TEST(Estadisticas, RatesAndLineShareOverTheLastSeconds) {
    TEstadisticas e;
    // Just below the wrap of the 32-bit tick, to cross it.
    const std::uint32_t t0 = 0xFFFFF000u;
    e.Conexion(t0, true, {"COM2", 9600, 7, 2, AjustesLinea::Paridad::Par});
    for (int i = 0; i < 100; ++i) {
        Sondeo(e, t0 + 100u * std::uint32_t(i)); // 10 polls a second
    }
    const std::uint32_t ahora = t0 + 10000u;
    TResumen r = e.Resumen(ahora);
    EXPECT_EQ(r.sondeosCorrectos, 100u);
    EXPECT_EQ(r.sondeosFallidos, 0u);
    EXPECT_NEAR(r.sondeosPorSegundo, 10.0, 0.5);
    EXPECT_NEAR(r.ocupacion, 0.779, 0.02); // 78 ms of each 100
    EXPECT_EQ(r.desdeUltimoCorrecto, 100);
    EXPECT_TRUE(r.conectado);

    // Half a second after connecting the rate is not diluted by idle time before it.
    TEstadisticas f;
    f.Conexion(1000, true, {"COM2", 9600, 7, 2, AjustesLinea::Paridad::Par});
    for (int i = 0; i < 25; ++i) {
        Sondeo(f, 1000u + 20u * std::uint32_t(i));
    }
    EXPECT_NEAR(f.Resumen(1500).sondeosPorSegundo, 50.0, 2.5);

    // Polling stopped long ago: no rate, no line use, and the age keeps growing.
    r = e.Resumen(ahora + 60000u);
    EXPECT_EQ(r.sondeosPorSegundo, 0.0);
    EXPECT_EQ(r.ocupacion, 0.0);
    EXPECT_EQ(r.desdeUltimoCorrecto, 60100);
}

TEST(Estadisticas, FailuresCountByKindMostFrequentFirst) {
    TEstadisticas e;
    Sondeo(e, 0, false);
    Sondeo(e, 20, true);
    e.FinSondeo(40, link::SondeoFallido({}));
    e.Fallo(0, "Timeout");
    e.Fallo(1, "Error de lectura");
    e.Fallo(2, "Timeout");
    const TResumen r = e.Resumen(60);
    EXPECT_EQ(r.sondeosCorrectos, 1u);
    EXPECT_EQ(r.sondeosFallidos, 2u);
    ASSERT_EQ(r.fallosPorTipo.size(), 2u);
    EXPECT_EQ(r.fallosPorTipo[0], (std::pair<std::string, std::uint64_t>{"Timeout", 2}));
    EXPECT_EQ(r.fallosPorTipo[1], (std::pair<std::string, std::uint64_t>{"Error de lectura", 1}));
    EXPECT_EQ(r.desdeUltimoCorrecto, 40);
}

TEST(Estadisticas, HostileMessagesDoNotGrowTheKinds) {
    TEstadisticas e;
    for (int c = 0; c < 1000; ++c) {
        e.Fallo(0, "'$" + std::to_string(c) + "' is not a valid integer value");
    }
    const TResumen r = e.Resumen(0);
    EXPECT_EQ(r.fallosPorTipo.size(), TEstadisticas::kTipos + 1);
    EXPECT_EQ(r.fallosPorTipo.front(),
              (std::pair<std::string, std::uint64_t>{"(otros)", 1000 - TEstadisticas::kTipos}));
}

TEST(Estadisticas, ClearingKeepsTheLineButForgetsTheCounts) {
    TEstadisticas e;
    e.Conexion(0, true, {"COM3", 19200, 8, 1, AjustesLinea::Paridad::Ninguna});
    Sondeo(e, 10);
    e.Fallo(11, "Timeout");
    e.Limpiar();
    const TResumen r = e.Resumen(20);
    EXPECT_EQ(r.sondeosCorrectos, 0u);
    EXPECT_TRUE(r.fallosPorTipo.empty());
    EXPECT_EQ(r.vueltas, 0u);
    EXPECT_TRUE(r.conectado);
    EXPECT_EQ(r.linea.baudios, 19200);
}

} // namespace
} // namespace plcmon::diagnostico

namespace plcmon::diagnostico {
namespace {

// With the PLC gone every attempt fails: none of them is a poll a second.
TEST(Estadisticas, PollsASecondAreGoodOnesFailedOnesApart) {
    TEstadisticas e;
    e.Conexion(0, true, {"COM2", 9600, 7, 2, AjustesLinea::Paridad::Par});
    for (std::uint32_t i = 0; i < 100; ++i) {
        // one second good, one failing
        e.FinSondeo(20 * i, i < 50 ? link::SondeoCorrecto({}) : link::SondeoFallido("Error de escritura"));
    }
    TResumen r = e.Resumen(2000);
    EXPECT_NEAR(r.sondeosPorSegundo, 25.0, 0.6);
    EXPECT_NEAR(r.fallidosPorSegundo, 25.0, 0.6);
    EXPECT_EQ(r.ultimoFallo, "Error de escritura");
    r = e.Resumen(5990); // only failed ones left in the last five seconds
    EXPECT_EQ(r.sondeosPorSegundo, 0.0);
    EXPECT_NEAR(r.fallidosPorSegundo, 10.0, 0.3);
}

TEST(Estadisticas, RoundTripsCountAnsweredExchangesOnly) {
    TEstadisticas e;
    const struct {
        FinRespuesta fin;
        std::int32_t vuelta;
    } registros[] = {{FinRespuesta::Completa, 12},
                     {FinRespuesta::Timeout, 300},
                     {FinRespuesta::Cortada, 80},
                     {FinRespuesta::Abandonada, 150},
                     {FinRespuesta::Completa, 14}};
    for (const auto& c : registros) {
        e.Registrar({0, Sentido::Leido, "x", c.fin, c.vuelta});
    }
    const TResumen r = e.Resumen(0);
    EXPECT_EQ(r.vueltas, 2u);
    EXPECT_EQ(r.vueltaMax, 14);
    EXPECT_EQ(r.tardias, 0u);
}

// A reply thrown away is late only when it came after its time-out: one that
// came in time, after its exchange took another's reply, tells nothing of a
// slow PLC and does not hide the last late one.
TEST(Estadisticas, OnlyRepliesThatCameAfterTheirTimeOutAreLate) {
    TEstadisticas e;
    const struct {
        std::uint32_t ms;
        std::int32_t vuelta;
        std::uint64_t tardias;
        std::int32_t ultima;
        std::uint32_t msUltima;
    } casos[] = {
        {1000, 687, 1, 687, 1000},
        {1100, 39, 1, 687, 1000},
        {1200, 300, 2, 300, 1200},
        {1300, 299, 2, 300, 1200},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.vuelta);
        e.Registrar({c.ms, Sentido::Leido, "@00RR00001041*", FinRespuesta::Descartada, c.vuelta});
        const TEstadisticas::TTardias t = e.Tardias();
        EXPECT_EQ(t.cuenta, c.tardias);
        EXPECT_EQ(t.ultima, c.ultima);
        EXPECT_EQ(t.ms, c.msUltima);
    }
}

// The time a person reads: the time of day to the millisecond.
TEST(Hora, TheTimeOfDayOfATick) {
    std::time_t ahora = std::time(nullptr);
    std::tm t{};
    ::localtime_r(&ahora, &t);
    t.tm_hour = 10;
    t.tm_min = 42;
    t.tm_sec = 13;
    t.tm_isdst = -1;
    const std::int64_t epoca = std::int64_t(std::mktime(&t)) * 1000;
    EXPECT_EQ(HoraDelDia(epoca + 512), "10:42:13.512");
    EXPECT_EQ(HoraDelDia(epoca + 59 * 1000 + 7), "10:43:12.007");
    // A tick stamped just before the 32-bit wrap, read just after it.
    EXPECT_EQ(EpocaDeTick(0xFFFFFF00u, 0x100u, epoca), epoca - 0x200);
    EXPECT_EQ(EpocaDeTick(0x150u, 0x100u, epoca), epoca + 0x50);
}

TEST(Estadisticas, TheParityByName) {
    using P = link::AjustesLinea::Paridad;
    const struct {
        P paridad;
        const char* nombre;
    } casos[] = {{P::Par, "paridad par"},
                 {P::Impar, "paridad impar"},
                 {P::Ninguna, "sin paridad"},
                 {P::Marca, "paridad marca"},
                 {P::Espacio, "paridad espacio"}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_STREQ(NombreParidad(link::AjustesLinea("COM2", 9600, 7, 2, c.paridad)), c.nombre);
    }
}

} // namespace
} // namespace plcmon::diagnostico
