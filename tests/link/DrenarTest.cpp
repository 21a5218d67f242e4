// The drain before the port is let go, and the age of the late replies it and
// the check of the step throw away.
#include "LinkFixture.h"
#include "platform/Cancelacion.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace plcmon::link {
namespace {

using testsupport::FakeDriver;

// A fake driver on which a wait is cut short at a set moment, as Desconectar
// or a quit request does from another thread while the link waits.
class DriverInterrumpido : public FakeDriver {
  public:
    void InterrumpirEn(std::uint32_t ms, std::function<void()> interrumpir) {
        m_en = ms;
        m_interrumpir = std::move(interrumpir);
    }
    void WaitComm(int id, platform::Espera what, int count, std::uint32_t ms) override {
        if (m_interrumpir && Now() < m_en && Now() + ms >= m_en) {
            FakeDriver::WaitComm(id, what, count, m_en - Now());
            if (Now() >= m_en) {
                auto interrumpir = std::move(m_interrumpir);
                m_interrumpir = nullptr;
                interrumpir();
            }
            return;
        }
        FakeDriver::WaitComm(id, what, count, ms);
    }

  private:
    std::uint32_t m_en = 0;
    std::function<void()> m_interrumpir;
};

class Drenaje : public ::testing::Test {
  protected:
    void SetUp() override {
        driver.SetTick(1000);
        com.SetCancelacion(&cancelacion);
        com.Abrir();
        driver.ClearRecords();
    }
    void TearDown() override { com.SetCancelacion(nullptr); }

    // The PLC answers again: the next exchange checks the step and gets its
    // own reply, and nothing is owed after it.
    void VuelveLaLinea() {
        driver.OnWrite(kSincronizacion, kRespuestaSincronizacion, 6, 1);
        driver.OnWrite(kEntradas, "@00RR0080254F*\r", 6, 1);
        EXPECT_EQ(enlace.EnviarOrden(kEntradas), "@00RR0080254F*");
        EXPECT_EQ(enlace.RespuestasDebidas(), 0);
    }

    std::vector<RegistroTraza> Descartadas() const {
        std::vector<RegistroTraza> r;
        std::copy_if(traza.registros.begin(), traza.registros.end(), std::back_inserter(r),
                     [](const RegistroTraza& x) { return x.fin == FinRespuesta::Descartada; });
        return r;
    }

    const std::string kEntradas = FormarTrama(kLeerEntradas);
    DriverInterrumpido driver;
    platform::Cancelacion cancelacion;
    serial::TSyncCom com{nullptr, driver};
    TrazaGrabada traza;
    TEnlace enlace{com, &traza};
};

// The read at 1000 times out at 1300, the check sent then times out at 1600:
// the read's reply comes at 1650, the check's at 1700. Whoever throws them
// away, each is as old as its own frame, not as the last frame written.
TEST_F(Drenaje, ALateReplyIsAsOldAsItsOwnFrameNotAsTheCheckWrittenAfterIt) {
    const std::string tarde = "@00RR0080254F*";
    const struct {
        const char* nombre;
        std::function<void()> luego;
        std::vector<std::int32_t> edades; // of what is thrown away, in order
    } casos[] = {
        {"the drain", [&] { enlace.Drenar(); }, {650, 400}},
        // The second check's own reply is the first check's, which it takes.
        {"the next check of the step",
         [&] {
             driver.OnWrite(kEntradas, "@00RR00000040*\r", 6);
             EXPECT_EQ(enlace.EnviarOrden(kEntradas), "@00RR00000040*");
         },
         {650}},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        driver.SetTick(1000);
        traza.registros.clear();
        driver.OnWrite(kEntradas, tarde + "\r", 650, 1);
        driver.OnWrite(kSincronizacion, kRespuestaSincronizacion, 400, 1);
        EXPECT_EQ(Mensaje([&] { enlace.EnviarOrden(kEntradas); }), "Timeout");
        EXPECT_EQ(Mensaje([&] { enlace.EnviarOrden(kEntradas); }), "Timeout");
        EXPECT_EQ(driver.Now(), 1600u);
        EXPECT_EQ(enlace.RespuestasDebidas(), 2);

        caso.luego();
        EXPECT_EQ(enlace.RespuestasDebidas(), 0);
        const auto descartadas = Descartadas();
        ASSERT_EQ(descartadas.size(), caso.edades.size());
        EXPECT_EQ(descartadas[0].bytes, tarde);
        EXPECT_EQ(descartadas[0].ms, 1650u);
        for (std::size_t i = 0; i < caso.edades.size(); ++i) {
            EXPECT_EQ(descartadas[i].vuelta, caso.edades[i]) << i;
        }
        EXPECT_EQ(FormatearLinea(descartadas[0]), "      1650 <- " + tarde + " [descartada] (650 ms)");
    }
}

// Bytes of no frame of ours (what an earlier program left) have no age.
TEST_F(Drenaje, WhatAnswersNoFrameOfOursHasNoAge) {
    enlace.SuponerDesfase();
    driver.Deliver("@00SC0050*\r", 40);
    enlace.Drenar();
    const auto descartadas = Descartadas();
    ASSERT_EQ(descartadas.size(), 1u);
    EXPECT_EQ(descartadas[0].vuelta, -1);
    EXPECT_EQ(enlace.RespuestasDebidas(), 0);
}

// Owed at the start for what an earlier program may have left, then a check
// that timed out: its reply, when it comes, is the check's and as old as it.
TEST_F(Drenaje, AReplyIsAgedFromTheFrameItAnswersEvenBehindADebtOfNoKnownFrame) {
    enlace.SuponerDesfase();
    driver.OnWrite(kSincronizacion, kRespuestaSincronizacion, 500, 1);
    EXPECT_EQ(Mensaje([&] { enlace.EnviarOrden(kEntradas); }), "Timeout");
    EXPECT_EQ(enlace.RespuestasDebidas(), 2);
    enlace.Drenar();
    const auto descartadas = Descartadas();
    ASSERT_EQ(descartadas.size(), 1u);
    EXPECT_EQ(descartadas[0].ms, 1500u);
    EXPECT_EQ(descartadas[0].vuelta, 500);
    EXPECT_EQ(enlace.RespuestasDebidas(), 0);
}

// A PLC silent for hours owes one more reply at each failed check; what is
// kept of that stays bounded, and the line comes back at once when it answers.
TEST_F(Drenaje, ALongSilenceOwesABoundedNumberOfReplies) {
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(Mensaje([&] { enlace.EnviarOrden(kEntradas); }), "Timeout") << i;
    }
    EXPECT_GT(enlace.RespuestasDebidas(), 1);
    EXPECT_LE(enlace.RespuestasDebidas(), 64);
    VuelveLaLinea();
}

// After a long silence the PLC answers the newest check: its reply is aged
// from one of the last checks, never from one written many seconds before.
TEST_F(Drenaje, AReplyAfterALongSilenceIsNotAgedFromTheFirstCheck) {
    for (int i = 0; i < 70; ++i) {
        ASSERT_EQ(Mensaje([&] { enlace.EnviarOrden(kEntradas); }), "Timeout") << i;
    }
    ASSERT_GT(driver.Now(), 20000u) << "the silence is long";
    driver.Deliver(kRespuestaSincronizacion, 100);
    enlace.Drenar();
    const auto descartadas = Descartadas();
    ASSERT_FALSE(descartadas.empty());
    EXPECT_GE(descartadas[0].vuelta, 100);
    EXPECT_LE(descartadas[0].vuelta, 5000 + 400)
        << "aged from a check written " << descartadas[0].vuelta << " ms before it";
    VuelveLaLinea();
}

// A late reply found waiting after an idle while (a command timed out with
// polling off, the next one much later) came at some moment of that while:
// its age is not known, and none is told; found at once, it has one.
TEST_F(Drenaje, AReplyFoundAfterAnIdleWhileHasNoAge) {
    const struct {
        const char* nombre;
        std::uint32_t quieto; // ms between the time-out and the next exchange
        bool conEdad;
    } casos[] = {{"the next tick", 20, true}, {"ten seconds later", 10000, false}};
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        traza.registros.clear();
        driver.OnWrite(kEntradas, "@00RR0080254F*\r", 310, 1); // just after its time-out
        EXPECT_EQ(Mensaje([&] { enlace.EnviarOrden(kEntradas); }), "Timeout");
        driver.Advance(caso.quieto);
        VuelveLaLinea();
        const auto descartadas = Descartadas();
        ASSERT_EQ(descartadas.size(), 1u);
        if (caso.conEdad) {
            EXPECT_GE(descartadas[0].vuelta, 310);
            EXPECT_LE(descartadas[0].vuelta, 330);
        } else {
            EXPECT_EQ(descartadas[0].vuelta, -1);
        }
    }
}

// A line that never ends a reply (a flood without carriage return) holds the
// drain no longer than one whole reply's line time and a second; what it gave
// is in the trace and nothing is owed any more.
TEST_F(Drenaje, AFloodWithoutCarriageReturnEndsTheDrainAtItsBound) {
    enlace.ModoRun();
    const std::uint32_t escrito = driver.Now();
    for (std::uint32_t t = 5; t <= 5000; t += 5) {
        driver.Deliver("7", t);
    }
    const std::uint32_t limite = com.LimiteEscritura(48);
    ASSERT_LT(limite, 4000u) << "the flood outlasts the bound";
    const std::uint32_t inicio = driver.Now();
    enlace.Drenar();
    EXPECT_GE(driver.Now() - inicio, limite);
    EXPECT_LE(driver.Now() - inicio, limite + 5);
    EXPECT_EQ(enlace.RespuestasDebidas(), 0);
    const auto descartadas = Descartadas();
    ASSERT_EQ(descartadas.size(), 1u);
    EXPECT_EQ(descartadas[0].bytes, std::string(descartadas[0].bytes.size(), '7'));
    EXPECT_GE(descartadas[0].bytes.size(), limite / 5);
    EXPECT_EQ(descartadas[0].vuelta, static_cast<std::int32_t>(descartadas[0].ms - escrito));
}

// Whole lines keep coming: the drain ends at the carriage return of the last
// reply owed and leaves the rest of the flood to the next exchange's check.
TEST_F(Drenaje, AFloodOfWholeLinesEndsTheDrainAtTheLastReplyOwed) {
    enlace.ModoRun();
    driver.Advance(10);
    enlace.ModoRun();
    const std::uint32_t inicio = driver.Now();
    for (std::uint32_t t = 40; t <= 5000; t += 40) {
        driver.Deliver("@00SC0050*\r", t);
    }
    enlace.Drenar();
    EXPECT_EQ(driver.Now() - inicio, 80u);
    EXPECT_EQ(enlace.RespuestasDebidas(), 0);
    const auto descartadas = Descartadas();
    ASSERT_EQ(descartadas.size(), 2u);
    // Each as old as its own run-mode frame: the first was written 10 ms earlier.
    EXPECT_EQ(descartadas[0].vuelta, 50);
    EXPECT_EQ(descartadas[1].vuelta, 80);
}

// A silent PLC: the drain ends once the line has been quiet for 300 ms since
// the frame, and forgets the debt.
TEST_F(Drenaje, ASilentLineEndsTheDrain300msAfterTheFrame) {
    enlace.ModoRun();
    const std::uint32_t escrito = driver.Now();
    driver.Advance(100);
    enlace.Drenar();
    EXPECT_EQ(driver.Now() - escrito, 300u);
    EXPECT_EQ(enlace.RespuestasDebidas(), 0);
    EXPECT_TRUE(Descartadas().empty());
}

// Cut short in the middle of a reply, by Desconectar or by a quit request:
// the drain returns at that moment, what came is in the trace, and the debt
// stays, so the next exchange checks the step and still gets its own reply.
TEST_F(Drenaje, ACancelOrAQuitEndsTheDrainAtOnceAndKeepsTheDebt) {
    const struct {
        const char* nombre;
        std::function<void()> interrumpir, reanudar;
    } casos[] = {
        {"cancel", [&] { cancelacion.Cancelar(); }, [&] { cancelacion.Rearmar(); }},
        {"quit", [&] { driver.SetQuit(true); }, [&] { driver.SetQuit(false); }},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        com.Vaciar();
        traza.registros.clear();
        enlace.ModoRun();
        const std::uint32_t escrito = driver.Now();
        driver.Deliver("@00SC", 100);
        driver.Deliver("0050*\r", 2000); // far too late for any wait
        driver.InterrumpirEn(escrito + 200, caso.interrumpir);
        enlace.Drenar();
        EXPECT_EQ(driver.Now(), escrito + 200);
        EXPECT_EQ(enlace.RespuestasDebidas(), 1);
        const auto descartadas = Descartadas();
        ASSERT_EQ(descartadas.size(), 1u);
        EXPECT_EQ(descartadas[0].bytes, "@00SC");
        EXPECT_EQ(descartadas[0].vuelta, 200);

        caso.reanudar();
        driver.Advance(2000); // the tail of the run-mode reply is in
        VuelveLaLinea();
    }
}

// A read error in the drain: the device says what it has, nothing is owed.
TEST_F(Drenaje, AReadErrorEndsTheDrainWithItsFailureAndNothingOwed) {
    enlace.ModoRun();
    driver.Deliver("@00SC", 50);
    driver.SetReadError(-1);
    EXPECT_EQ(Mensaje([&] { enlace.Drenar(); }), "Error de lectura");
    EXPECT_EQ(enlace.RespuestasDebidas(), 0);
}

} // namespace
} // namespace plcmon::link
