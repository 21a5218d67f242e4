#include "diagnostico/Reproduccion.h"

#include <gtest/gtest.h>

#include <sstream>

namespace plcmon::diagnostico {
namespace {

// Marcha from 100 ms, the arm turning left from 250 ms, a failed poll at
// 400 ms, good again at 450 ms; the recording ends at 600 ms.
TFuenteReproduccion Leccion() {
    std::istringstream vcd("$timescale 1 ms $end\n"
                           "$var wire 1 ! EntradaMarcha $end\n"
                           "$var wire 1 \" SalidaGiroIzquierda $end\n"
                           "$var wire 1 # SondeoCorrecto $end\n"
                           "$enddefinitions $end\n"
                           "#0\n$dumpvars\n0!\n0\"\n1#\n$end\n"
                           "#100\n1!\n#250\n1\"\n#400\n0#\n#450\n1#\n0!\n#600\n");
    return TFuenteReproduccion(LeerVcd(vcd, "leccion.vcd"));
}

TEST(Reproduccion, TheValuesThatHoldAtEachTime) {
    const TFuenteReproduccion f = Leccion();
    EXPECT_EQ(f.Duracion(), 600u);
    const struct {
        std::uint64_t ms;
        bool marcha, giro, correcto;
    } casos[] = {{0, false, false, true},  {99, false, false, true}, {100, true, false, true},
                 {250, true, true, true},  {399, true, true, true},  {400, true, true, false},
                 {450, false, true, true}, {600, false, true, true}, {5000, false, true, true}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.ms);
        const TEstadoGrabado e = f.En(c.ms);
        EXPECT_EQ(e.imagen.EntradaMarcha, c.marcha);
        EXPECT_EQ(e.imagen.SalidaGiroIzquierda, c.giro);
        EXPECT_EQ(e.correcto, c.correcto);
        EXPECT_FALSE(e.imagen.SalidaGiroDerecha); // a missing wire reads 0
        EXPECT_EQ(f.Terminada(c.ms), c.ms >= 600);
    }
}

TEST(Reproduccion, TicksPlayAtTheRecordedPaceAcrossTheWrap) {
    const std::uint32_t inicio = 0xFFFFFF00u;
    TReproductor r(Leccion(), inicio);
    const struct {
        std::uint32_t despues; // ms after the start
        std::uint64_t ms;
        bool marcha, fin;
    } pasos[] = {{0, 0, false, false},    {20, 20, false, false},   {120, 120, true, false},
                 {260, 260, true, false}, {590, 590, false, false}, {610, 600, false, true}};
    for (const auto& p : pasos) {
        SCOPED_TRACE(p.despues);
        const TPaso paso = r.Paso(inicio + p.despues);
        EXPECT_EQ(paso.ms, p.ms);
        EXPECT_EQ(paso.estado.imagen.EntradaMarcha, p.marcha);
        EXPECT_EQ(paso.fin, p.fin);
    }
}

TEST(Reproduccion, ARecordingOfOneInstantEndsAtTheFirstTick) {
    std::istringstream vcd("$var wire 1 ! SalidaCinta $end\n$enddefinitions $end\n#0\n1!\n");
    TReproductor r(TFuenteReproduccion(LeerVcd(vcd, "x.vcd")), 7);
    const TPaso paso = r.Paso(7);
    EXPECT_TRUE(paso.fin);
    EXPECT_TRUE(paso.estado.imagen.SalidaCinta);
    EXPECT_TRUE(paso.estado.correcto);
}

} // namespace
} // namespace plcmon::diagnostico
