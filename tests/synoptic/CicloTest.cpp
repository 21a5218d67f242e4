// The simulated cycle, driven as on screen: one step of Timer2, then five ticks.
#include "Grabadores.h"

#include <gtest/gtest.h>

#include <functional>

namespace plcmon::synoptic::prueba {
namespace {

// Each test gets a fresh bench and plays the two timers by hand. Its timer2 starts false, so
// Periodo runs no step until cicloOn has asked for the timer through SetTimer2.
class Ciclo : public testing::Test {
  protected:
    // One 100 ms period: the step (only while Timer2 is enabled), then the
    // five 20 ms ticks of that period.
    void Periodo() {
        if (b.servicios.timer2) {
            b.sin.Timer2ciclo();
        }
        // The step comes before the ticks, so the flags it sets already drive all five of them.
        for (int t = 0; t < 5; ++t) {
            b.sin.Timer1mover();
        }
    }
    Banco b;
};

struct Banderas {
    bool sale = false, entra = false, derecha = false, izquierda = false, cinta = false, venturi = false;
    bool operator==(const Banderas&) const = default;
};

// Keep this in the field order of Banderas: all six are bool, so a swapped pair would still
// compile.
Banderas De(const TEstadoProceso& e) {
    return {e.CilindroSale, e.CilindroEntra, e.GiroDerecha, e.GiroIzquierda, e.CintaMarcha, e.Venturi};
}

// gtest prints both sides of a failed comparison with this; without it the message would show raw
// bytes.
std::ostream& operator<<(std::ostream& os, const Banderas& f) {
    return os << "{sale " << f.sale << ", entra " << f.entra << ", derecha " << f.derecha << ", izquierda "
              << f.izquierda << ", cinta " << f.cinta << ", venturi " << f.venturi << '}';
}

// Flags right after each step that changes them; every other step keeps the
// flags of the step before. Steps count on across cycles (113 is step 1 again).
const std::map<int, Banderas> kLineaTemporal = {
    {1, {true, false, false, false, false, false}},  {18, {true, false, false, true, false, false}},
    {20, {true, false, false, true, true, false}},   {22, {false, true, false, true, true, false}},
    {40, {false, true, false, true, false, false}},  {65, {false, false, false, true, false, true}},
    {66, {false, false, true, false, false, true}},  {110, {false, false, true, false, true, true}},
    {112, {false, false, true, false, true, false}}, {113, {true, false, false, false, true, false}},
    {130, {true, false, false, true, true, false}},  {132, {true, false, false, true, true, false}},
    {134, {false, true, false, true, true, false}},  {152, {false, true, false, true, false, false}},
};

// Calls the timers directly instead of through Periodo, because flags and counter are read after
// the step but before its ticks. The 160 steps cover one whole cycle and 48 steps of the next,
// which starts with the conveyor still running from step 110.
TEST_F(Ciclo, BanderasYContadorPasoAPaso) {
    b.sin.cicloOn();
    Banderas esperadas;
    for (int paso = 1; paso <= 160; ++paso) {
        SCOPED_TRACE("paso " + std::to_string(paso));
        b.sin.Timer2ciclo();
        // A step missing from the table leaves esperadas alone: steps 2 to 17 are compared with
        // the entry of step 1.
        if (auto it = kLineaTemporal.find(paso); it != kLineaTemporal.end()) {
            esperadas = it->second;
        }
        EXPECT_EQ(De(b.estado()), esperadas);
        // Brings the step into 1..112: 112 stays 112, 113 gives 1 and 160 gives 48. The counter
        // reads 0 again right after step 112.
        const int enCiclo = (paso - 1) % 112 + 1;
        EXPECT_EQ(b.estado().ContadorCiclo, enCiclo == 112 ? 0 : enCiclo);
        if (enCiclo == 110) {
            EXPECT_EQ(b.estado().PosCinta, 0);
        }
        for (int t = 0; t < 5; ++t) {
            b.sin.Timer1mover();
        }
    }
}

// The flags change at fixed steps, so each movement has to finish within the ticks it gets before
// the step that reverses or restarts it.
TEST_F(Ciclo, CadaMovimientoLlegaASuLimiteAntesDelPasoQueLoInvierte) {
    struct Limite {
        int paso; // checked just before this step runs
        const char* que;
        std::function<int(const TEstadoProceso&)> valor;
        int esperado;
    };
    const auto cilindro = [](const TEstadoProceso& e) { return int{e.PosCilindro}; };
    const auto brazo = [](const TEstadoProceso& e) { return int{e.AnguloBrazo}; };
    const auto cinta = [](const TEstadoProceso& e) { return int{e.PosCinta}; };
    std::vector<Limite> limites;
    for (int ciclo = 0; ciclo < 2; ++ciclo) {
        // Step offset of the cycle, 0 and then 112. The last limit falls at 112 + 130 = 242, which
        // is also where the loop below ends.
        const int o = 112 * ciclo;
        limites.push_back({o + 22, "pusher out before it returns", cilindro, 26});
        limites.push_back({o + 40, "conveyor piece at its end before the conveyor stops", cinta, 59});
        limites.push_back({o + 65, "arm at the pick-up place before the grip", brazo, 3});
        limites.push_back({o + 110, "conveyor piece at its end before it starts again", cinta, 59});
        limites.push_back({o + 113, "pusher back before the next push", cilindro, 0});
        limites.push_back({o + 130, "arm over the conveyor before it turns left again", brazo, 81});
    }
    b.sin.cicloOn();
    for (int paso = 1; paso <= 2 * 112 + 18; ++paso) {
        for (const Limite& l : limites) {
            if (l.paso == paso) {
                SCOPED_TRACE(std::string(l.que) + ", before step " + std::to_string(paso));
                // Read before Periodo, so this is the position left by the ticks of the step
                // before.
                EXPECT_EQ(l.valor(b.estado()), l.esperado);
            }
        }
        Periodo();
    }
}

TEST_F(Ciclo, ApagadoEnElPaso25LosMovimientosTerminanYLuegoSigueEnEl26) {
    b.sin.cicloOn();
    for (int p = 0; p < 25; ++p) {
        Periodo();
    }
    // Confirms that the switch goes off with all three movements under way; otherwise the end
    // positions below would prove nothing.
    ASSERT_EQ(b.estado().ContadorCiclo, 25);
    ASSERT_GT(b.estado().PosCilindro, 0);
    ASSERT_GT(b.estado().AnguloBrazo, 3);
    ASSERT_LT(b.estado().PosCinta, 59);

    b.sin.cicloOff();
    // With timer2 off, these 40 periods are 200 ticks and no step.
    for (int p = 0; p < 40; ++p) {
        Periodo();
    }
    EXPECT_EQ(b.estado().ContadorCiclo, 25);
    EXPECT_EQ(b.estado().PosCilindro, 0);
    EXPECT_EQ(b.estado().AnguloBrazo, 3);
    EXPECT_EQ(b.estado().PosCinta, 59);
    // Reaching 59 does not stop the conveyor: its flag goes off at step 40, which has not run.
    EXPECT_TRUE(b.estado().CintaMarcha);

    // Off and on again between two steps: none skipped, none repeated.
    b.sin.cicloOn();
    b.sin.cicloOff();
    b.sin.cicloOn();
    Periodo();
    EXPECT_EQ(b.estado().ContadorCiclo, 26);
}

TEST_F(Ciclo, CadaCambioDelInterruptorPitaUnaVez) {
    // Includes an off after an off and an on after an on: a call that changes nothing still beeps
    // and sets the timer.
    const bool cambios[] = {true, false, false, true, true, false};
    std::vector<std::string> esperado;
    for (bool on : cambios) {
        if (on) {
            b.sin.cicloOn();
        } else {
            b.sin.cicloOff();
        }
        esperado.push_back("MessageBeep 1");
        esperado.push_back(on ? "SetTimer2 on" : "SetTimer2 off");
        EXPECT_EQ(b.servicios.timer2, on);
    }
    EXPECT_EQ(b.servicios.llamadas, esperado);
    // The beep and timer fakes write only to their own list, so an entry here would come from a
    // drawing, a lamp, the panel or a poll.
    EXPECT_TRUE(b.diario.empty()) << "the switch draws nothing";
}

} // namespace
} // namespace plcmon::synoptic::prueba
