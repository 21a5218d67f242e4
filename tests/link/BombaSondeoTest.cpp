// The poll pump over a link run in line on the fake driver: when polls are
// asked, what reaches the fold, and what is dropped; as a listener of the
// event stream, where the polls come from.
#include "link/BombaSondeo.h"
#include "LinkFixture.h"
#include "link/HiloEnlace.h"

#include <gtest/gtest.h>

#include <vector>

namespace plcmon::link {
namespace {

class Bomba : public LinkTest {
  protected:
    void SetUp() override {
        LinkTest::SetUp();
        driver.OnWrite(FormarTrama("@00RR00000001"), "@00RR0080254F*\r");
        driver.OnWrite(FormarTrama("@00RR01000001"), "@00RR00003043*\r");
        enlace.SetTraza(&bus);
        bus.Anadir(&captura);
    }
    void TearDown() override {
        bus.Quitar(&bomba);
        bus.Quitar(&captura);
    }

    // Keeps each poll's whole result as the stream hands it out.
    class Captura : public IEventos {
      public:
        explicit Captura(Bomba& f) : m_f(f) {}
        void Registrar(const RegistroTraza&) override {}
        void FinSondeo(std::uint32_t, const TResultado& r) override {
            if (r.generacion != kSinGeneracion) {
                m_f.llegados.push_back(r);
            }
        }

      private:
        Bomba& m_f;
    };

    // The results the link delivered, oldest first, not yet given to the pump.
    std::vector<TResultado> llegados;
    TBusEventos bus;
    Captura captura{*this};
    THiloEnlace hilo{enlace, [this](const TResultado& r) { llegados.push_back(r); },
                     THiloEnlace::Modo::EnLinea};
    TBombaSondeo bomba{hilo};

    // Hands the pump what came on the stream, and has it take it, as the
    // window's queued call does; with `sondear`, polling is on.
    void Entregar(bool sondear) {
        for (const TResultado& r : llegados) {
            bomba.FinSondeo(0, r);
        }
        llegados.clear();
        bomba.Vaciar(sondear);
    }
};

TEST_F(Bomba, OnePollInFlightAndOneStartedATick) {
    bomba.Tick(false);
    EXPECT_TRUE(llegados.empty()) << "no polling, no poll";

    bomba.Tick(true);
    ASSERT_EQ(llegados.size(), 1u);
    EXPECT_TRUE(bomba.EnCurso());
    Entregar(true); // this tick started one already: none more
    EXPECT_FALSE(bomba.EnCurso());
    EXPECT_TRUE(llegados.empty());

    TImagenES imagen;
    ASSERT_TRUE(bomba.Siguiente(imagen));
    EXPECT_TRUE(imagen.EntradaMarcha); // input word 8025
    EXPECT_FALSE(bomba.Siguiente(imagen)) << "folded once";

    bomba.Tick(true);
    EXPECT_EQ(llegados.size(), 1u) << "the next tick, the next poll";
}

// On a line slower than the tick the result comes in a later tick, which
// started nothing: the next poll follows at once.
TEST_F(Bomba, ASlowLineGetsPollsBackToBack) {
    bomba.Tick(true);
    bomba.Tick(true); // the poll is still out: none more
    EXPECT_EQ(llegados.size(), 1u);
    Entregar(true);
    EXPECT_EQ(llegados.size(), 1u);
    EXPECT_TRUE(bomba.EnCurso());
    Entregar(false); // polling ended meanwhile: nothing more
    EXPECT_TRUE(llegados.empty());
}

TEST_F(Bomba, WhatComesAfterDesconectarIsNeverFolded) {
    bomba.Tick(true);
    int informados = 0;
    bomba.SetInforme([&](const TResultado&) { ++informados; });
    hilo.Abandonar();
    bomba.Abandonado();
    Entregar(true); // the old generation's poll
    EXPECT_EQ(informados, 0);
    EXPECT_FALSE(bomba.EnCurso()) << "an old poll starts no new one";
    TImagenES imagen;
    EXPECT_FALSE(bomba.Siguiente(imagen));
    bomba.Tick(true);
    EXPECT_EQ(llegados.size(), 1u) << "a new generation polls again";
}

TEST_F(Bomba, AFailedPollOrACommandIsNotQueued) {
    std::vector<Trabajo> informados;
    bomba.SetInforme([&](const TResultado& r) { informados.push_back(r.trabajo); });
    TResultado fallido;
    fallido.generacion = hilo.Generacion();
    fallido.fallo = std::make_exception_ptr(Exception("Timeout"));
    TResultado orden;
    orden.trabajo = Trabajo::ModoMonitor;
    orden.generacion = hilo.Generacion();
    llegados = {fallido, orden};
    Entregar(false);
    EXPECT_EQ(informados, std::vector<Trabajo>{Trabajo::Sondeo})
        << "the failed poll is told, a command is not the pump's";
    TImagenES imagen;
    EXPECT_FALSE(bomba.Siguiente(imagen));
}

// A replay puts its values in the same queue, in order; its end drops what
// was not folded.
TEST_F(Bomba, AReplayIsOneMoreSourceInOrder) {
    TImagenES a, b;
    a.EntradaMarcha = true;
    b.SalidaCinta = true;
    bomba.FinSondeo(0, SondeoCorrecto(a));
    bomba.FinSondeo(0, SondeoCorrecto(b));
    bomba.Vaciar(false);
    TImagenES imagen;
    ASSERT_TRUE(bomba.Siguiente(imagen));
    EXPECT_TRUE(imagen.EntradaMarcha);
    bomba.Olvidar();
    EXPECT_FALSE(bomba.Siguiente(imagen));
}

// Plugged into the stream, the pump takes its polls from there: the in-line
// link's poll is in the queue within the tick that asked it, a failure is
// told and not queued, and the owner is woken once for what piles up.
TEST_F(Bomba, OnTheStreamAPollIsFoldedInTheTickThatAskedIt) {
    bus.Anadir(&bomba);
    std::vector<TResultado> informados;
    bomba.SetInforme([&](const TResultado& r) { informados.push_back(r); });
    int avisos = 0;
    bomba.SetAviso([&] { ++avisos; });

    bomba.Tick(true);
    EXPECT_FALSE(bomba.EnCurso()) << "back within the tick";
    ASSERT_EQ(informados.size(), 1u);
    EXPECT_FALSE(informados[0].fallo);
    TImagenES imagen;
    ASSERT_TRUE(bomba.Siguiente(imagen));
    EXPECT_TRUE(imagen.EntradaMarcha);
    EXPECT_EQ(avisos, 1);

    driver.HangUp(); // reads fail from now on
    bomba.Tick(true);
    ASSERT_EQ(informados.size(), 2u);
    EXPECT_TRUE(informados[1].fallo) << "the failure itself reaches the owner";
    EXPECT_FALSE(bomba.Siguiente(imagen)) << "a failed poll is not folded";
}

TEST_F(Bomba, OnTheStreamAPollOfAnAbandonedGenerationIsDropped) {
    bus.Anadir(&bomba);
    int informados = 0;
    bomba.SetInforme([&](const TResultado&) { ++informados; });
    // The poll ends, and Desconectar comes before the owner empties the inbox.
    hilo.Pedir(Trabajo::Sondeo);
    hilo.Abandonar();
    bomba.Abandonado();
    bomba.Vaciar(true);
    TImagenES imagen;
    EXPECT_FALSE(bomba.Siguiente(imagen));
    EXPECT_EQ(informados, 0);
    EXPECT_FALSE(bomba.EnCurso());
}

// A replay publishes its values on the stream from the window's thread, with
// no job of the link's: they are taken as good polls, never told as polls of
// the link, and its end forgets what was not folded.
TEST_F(Bomba, AReplayOnTheStreamIsTakenAsGoodPolls) {
    bus.Anadir(&bomba);
    int informados = 0;
    bomba.SetInforme([&](const TResultado&) { ++informados; });
    TImagenES a, b;
    a.SalidaCinta = true;
    bus.FinSondeo(10, SondeoCorrecto(a));
    bus.FinSondeo(20, SondeoFallido("no poll", b)); // a stretch where the recording's polls failed
    bomba.Tick(false);
    EXPECT_EQ(informados, 0);
    EXPECT_FALSE(bomba.EnCurso()) << "a replay asks the link for nothing";
    TImagenES imagen;
    ASSERT_TRUE(bomba.Siguiente(imagen));
    EXPECT_TRUE(imagen.SalidaCinta);
    EXPECT_FALSE(bomba.Siguiente(imagen));
    bus.FinSondeo(30, SondeoCorrecto(a));
    bomba.Olvidar();
    bomba.Vaciar(false);
    EXPECT_FALSE(bomba.Siguiente(imagen)) << "the end of a replay drops what it left";
}

} // namespace
} // namespace plcmon::link
