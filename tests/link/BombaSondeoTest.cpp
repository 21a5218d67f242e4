// The poll pump over a link run in line on the fake driver: when polls are
// asked, what reaches the fold, and what is dropped.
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
    }

    // The results the link delivered, oldest first, not yet given to the pump.
    std::vector<TResultado> llegados;
    THiloEnlace hilo{enlace, [this](const TResultado& r) { llegados.push_back(r); },
                     THiloEnlace::Modo::EnLinea};
    TBombaSondeo bomba{hilo};

    // Hands the pump what came, as the window's queued call does.
    void Entregar() {
        for (const TResultado& r : llegados) {
            bomba.Recibir(r);
        }
        llegados.clear();
    }
};

TEST_F(Bomba, OnePollInFlightAndOneStartedATick) {
    bomba.Tick(false);
    EXPECT_TRUE(llegados.empty()) << "no polling, no poll";

    bomba.Tick(true);
    ASSERT_EQ(llegados.size(), 1u);
    EXPECT_TRUE(bomba.EnCurso());
    Entregar();
    EXPECT_FALSE(bomba.EnCurso());
    bomba.Seguir(true); // this tick started one already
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
    Entregar();
    bomba.Seguir(true);
    EXPECT_EQ(llegados.size(), 1u);
    EXPECT_TRUE(bomba.EnCurso());
    Entregar();
    bomba.Seguir(false); // polling ended meanwhile: nothing more
    EXPECT_TRUE(llegados.empty());
}

TEST_F(Bomba, WhatComesAfterDesconectarIsNeverFolded) {
    bomba.Tick(true);
    const TResultado viejo = llegados.front();
    llegados.clear();
    hilo.Abandonar();
    bomba.Abandonado();
    EXPECT_EQ(bomba.Recibir(viejo), TBombaSondeo::Llegada::Vieja);
    TImagenES imagen;
    EXPECT_FALSE(bomba.Siguiente(imagen));
    bomba.Tick(true);
    EXPECT_EQ(llegados.size(), 1u) << "a new generation polls again";
}

TEST_F(Bomba, AFailedPollOrACommandIsNotQueued) {
    TResultado fallido;
    fallido.generacion = hilo.Generacion();
    fallido.fallo = std::make_exception_ptr(Exception("Timeout"));
    EXPECT_EQ(bomba.Recibir(fallido), TBombaSondeo::Llegada::Sondeo);
    TResultado orden;
    orden.trabajo = Trabajo::ModoMonitor;
    orden.generacion = hilo.Generacion();
    EXPECT_EQ(bomba.Recibir(orden), TBombaSondeo::Llegada::Orden);
    TImagenES imagen;
    EXPECT_FALSE(bomba.Siguiente(imagen));
}

// A replay puts its values in the same queue, in order; its end drops what
// was not folded.
TEST_F(Bomba, AReplayIsOneMoreSourceInOrder) {
    TImagenES a, b;
    a.EntradaMarcha = true;
    b.SalidaCinta = true;
    bomba.Poner(a);
    bomba.Poner(b);
    TImagenES imagen;
    ASSERT_TRUE(bomba.Siguiente(imagen));
    EXPECT_TRUE(imagen.EntradaMarcha);
    bomba.Olvidar();
    EXPECT_FALSE(bomba.Siguiente(imagen));
}

} // namespace
} // namespace plcmon::link
