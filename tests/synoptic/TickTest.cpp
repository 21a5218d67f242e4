// The animation tick: frames of each motion, lamps, polling and its failures,
// and the repaint handlers.
#include "Grabadores.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>

namespace plcmon::synoptic::prueba {
namespace {

using link::TImagenES;

// ---- frames of each motion ------------------------------------------------

struct VentanaVerde {
    // Both ends of the window are inclusive. Ticks count from 1, so the pair 0, 0 matches none,
    // and INT_MAX as the end means green until the run is over.
    Lampara lampara;
    int desde, hasta; // 1-based ticks of the run in which the lamp is green; 0, 0 = never
};

// The expected strokes come from a function of the Banco because they hold the addresses of its
// sprites, and each test builds its own Banco. ticksConMovimiento counts the ticks that draw,
// which can differ from the number of strokes.
struct CasoMovimiento {
    const char* nombre;
    void (*preparar)(TEstadoProceso&);
    std::vector<Trazo> (*esperados)(const Banco&);
    int ticksConMovimiento;
    std::vector<VentanaVerde> lamparas;
    void (*final)(const TEstadoProceso&);
};

void PrintTo(const CasoMovimiento& c, std::ostream* os) {
    *os << c.nombre;
}

// The pusher moves first and is drawn afterwards at x = 2 * position, so the 26 frames run from
// position 1 (x = 2) to 26 (x = 52). Up to position 4 (x = 8) the bare pusher is drawn, from
// position 5 on the one with the piece.
std::vector<Trazo> SalidaDesde0(const Banco& b) {
    std::vector<Trazo> t;
    for (int x = 2; x <= 52; x += 2) {
        t.push_back({Caja::PaintBox1, x, 0, x <= 8 ? &b.empujador : &b.empujadorPieza});
    }
    return t;
}

// Positions 25 down to 0, with the bare pusher throughout. At position 4 (x = 8) the same tick
// also draws the piece alone at 49, 4, which gives 27 strokes in 26 ticks.
std::vector<Trazo> EntradaDesde26(const Banco& b) {
    std::vector<Trazo> t;
    for (int x = 50; x >= 0; x -= 2) {
        t.push_back({Caja::PaintBox1, x, 0, &b.empujador});
        if (x == 8) {
            t.push_back({Caja::PaintBox1, 49, 4, &b.pieza});
        }
    }
    return t;
}

// Turning right draws the old angle and then steps: the frames show 3 to 80, though the arm ends
// at 81.
std::vector<Trazo> GiroDerechaDesde3(const Banco& b) {
    std::vector<Trazo> t;
    for (int a = 3; a <= 80; ++a) {
        const TPunto p = PosicionBrazo(a);
        t.push_back({Caja::PaintBox2, p.x, p.y, &b.ventosa});
    }
    return t;
}

// Turning left steps first and then draws, so a start at 81 gives a first frame at 80 and a last
// one at 3. That is 78 frames, as many as to the right.
std::vector<Trazo> GiroIzquierdaDesde81(const Banco& b) {
    std::vector<Trazo> t;
    for (int a = 80; a >= 3; --a) {
        const TPunto p = PosicionBrazo(a);
        t.push_back({Caja::PaintBox2, p.x, p.y, &b.ventosa});
    }
    return t;
}

// The belt steps before it draws at x = 4 * position: 59 frames, from x = 4 to x = 236.
std::vector<Trazo> CintaDesde0(const Banco& b) {
    std::vector<Trazo> t;
    for (int x = 4; x <= 236; x += 4) {
        t.push_back({Caja::PaintBox3, x, 0, &b.pieza});
    }
    return t;
}

// Lamps follow the position reached after the step of the same tick. Going out, tick t ends at
// position t, so forma1 turns green at 24 and Shape2 at 25. Coming back from 26, tick 1 ends at 25
// and tick 2 at 24, hence the windows 1 to 1 and 1 to 2. Shape1 needs position 0, reached on tick
// 26. Shape5 is green for belt positions 41 to 51.
const CasoMovimiento kMovimientos[] = {
    {"salida_desde_0",
     [](TEstadoProceso& e) { e.CilindroSale = true; },
     SalidaDesde0,
     26,
     {{Lampara::Shape1, 0, 0}, {Lampara::forma1, 24, INT_MAX}, {Lampara::Shape2, 25, INT_MAX}},
     [](const TEstadoProceso& e) {
         EXPECT_EQ(e.PosCilindro, 26);
         EXPECT_TRUE(e.CilindroSale) << "the flag stays on at the bound";
     }},
    {"entrada_desde_26",
     [](TEstadoProceso& e) {
         e.PosCilindro = 26;
         e.CilindroEntra = true;
     },
     EntradaDesde26,
     26,
     {{Lampara::Shape2, 1, 1}, {Lampara::forma1, 1, 2}, {Lampara::Shape1, 26, INT_MAX}},
     [](const TEstadoProceso& e) { EXPECT_EQ(e.PosCilindro, 0); }},
    {"giro_derecha_desde_3",
     [](TEstadoProceso& e) {
         // From 3 the arm needs 78 steps to reach 81, so Shape3 turns green on tick 78. Shape4,
         // green at 3, is already red after the first step.
         e.AnguloBrazo = 3;
         e.GiroDerecha = true;
     },
     GiroDerechaDesde3,
     78,
     {{Lampara::Shape3, 78, INT_MAX}, {Lampara::Shape4, 0, 0}},
     [](const TEstadoProceso& e) { EXPECT_EQ(e.AnguloBrazo, 81); }},
    {"giro_izquierda_desde_81",
     [](TEstadoProceso& e) { e.GiroIzquierda = true; },
     GiroIzquierdaDesde81,
     78,
     {{Lampara::Shape4, 78, INT_MAX}, {Lampara::Shape3, 0, 0}},
     [](const TEstadoProceso& e) { EXPECT_EQ(e.AnguloBrazo, 3); }},
    {"cinta_desde_0",
     [](TEstadoProceso& e) { e.CintaMarcha = true; },
     CintaDesde0,
     59,
     {{Lampara::Shape5, 41, 51}},
     [](const TEstadoProceso& e) { EXPECT_EQ(e.PosCinta, 59); }},
};

class Movimiento : public testing::TestWithParam<CasoMovimiento> {};

// Runs one motion to its bound and a little beyond, checking the lamps on each tick and the
// strokes at the end.
TEST_P(Movimiento, FotogramasYLamparas) {
    const CasoMovimiento& caso = GetParam();
    Banco b;
    // It has to come before preparar: the sprite for the arm is chosen after the arm is drawn, so
    // without this tick the first frame would have none.
    b.sin.Timer1mover(); // an idle tick picks the gripper sprite
    caso.preparar(b.estado());
    b.Olvidar();

    std::vector<int> trazosPorTick;
    // Five ticks beyond the motion show that at the bound nothing more is drawn and the lamps keep
    // their colours.
    const int ticks = caso.ticksConMovimiento + 5;
    for (int t = 1; t <= ticks; ++t) {
        SCOPED_TRACE("tick " + std::to_string(t));
        const std::size_t antes = b.lienzo.trazos.size();
        b.sin.Timer1mover();
        // Strokes are counted per tick because the full list compared below does not tell which
        // tick drew what.
        trazosPorTick.push_back(static_cast<int>(b.lienzo.trazos.size() - antes));
        for (const VentanaVerde& v : caso.lamparas) {
            const bool verde = t >= v.desde && t <= v.hasta;
            EXPECT_EQ(b.lamparas.Color(v.lampara), verde ? clVerde : clRojo) << Nombre(v.lampara);
        }
    }

    EXPECT_EQ(b.lienzo.trazos, caso.esperados(b));
    for (int t = 0; t < ticks; ++t) {
        // Here t counts from 0, so the last moving tick has the index ticksConMovimiento - 1. The
        // check asks only for more than zero strokes, since one tick of the return draws two.
        EXPECT_EQ(trazosPorTick[t] > 0, t < caso.ticksConMovimiento) << "tick " << t + 1;
    }
    caso.final(b.estado());
}

INSTANTIATE_TEST_SUITE_P(Tabla, Movimiento, testing::ValuesIn(kMovimientos),
                         [](const auto& caso) { return std::string(caso.param.nombre); });

// ---- lamps and order of the steps -------------------------------------------

TEST(Tick, PrimerTickNoDibujaYColoreaLasSeisLamparas) {
    Banco b;
    b.sin.Timer1mover();
    EXPECT_TRUE(b.lienzo.trazos.empty());
    EXPECT_EQ(b.sondeo.llamadas, 0) << "no poll while Comunicando is false";
    EXPECT_EQ(b.lamparas.llamadas, 6);
    // At the start the cylinder is at 0 and the arm at 81, so just the lamps of those two ends,
    // Shape1 and Shape3, are green.
    const std::map<Lampara, TColor> esperado = {{Lampara::Shape1, clVerde}, {Lampara::Shape2, clRojo},
                                                {Lampara::Shape3, clVerde}, {Lampara::Shape4, clRojo},
                                                {Lampara::forma1, clRojo},  {Lampara::Shape5, clRojo}};
    EXPECT_EQ(b.lamparas.colores, esperado);
    EXPECT_EQ(b.sin.BmpBrazo(), &b.ventosa);

    b.sin.Timer1mover();
    EXPECT_EQ(b.lamparas.llamadas, 12) << "every tick sets all six lamps";
    EXPECT_TRUE(b.panel.llamadas.empty()) << "no refresh without the check mark";
}

// One tick in which every step has work: a poll, three motions away from their bounds, a panel
// refresh and the lamps.
TEST(Tick, OrdenDeLosPasos) {
    Banco b;
    // Runs before Comunicando is switched on, so it picks the arm sprite without using up the
    // scripted image.
    b.sin.Timer1mover();
    b.estado().Comunicando = true;
    b.estado().AnguloBrazo = 40;
    b.estado().PosCilindro = 10;
    b.servicios.marcado = true;
    TImagenES imagen;
    imagen.SalidaCinta = imagen.SalidaCilindroEntra = imagen.SalidaGiroIzquierda = true;
    b.sondeo.guion.push_back(imagen);
    b.Olvidar();

    b.sin.Timer1mover();

    // Collapse runs of the same entry: one per step.
    std::vector<std::string> pasos;
    for (const std::string& d : b.diario) {
        // Only neighbours are merged: six lamp entries in a row become one, but a step that came
        // back later would appear twice and fail the comparison.
        if (pasos.empty() || pasos.back() != d) {
            pasos.push_back(d);
        }
    }
    // The poll comes first, so its image already drives the motions of this same tick. The lamps
    // come last and show the positions those motions reached.
    const std::vector<std::string> esperado = {
        "sondeo", "dibujar PaintBox3", "dibujar PaintBox1", "dibujar PaintBox2", "marcado?", "panel",
        "lampara"};
    EXPECT_EQ(pasos, esperado);
}

// ---- polling ----------------------------------------------------------------

struct CasoGuion {
    const char* nombre;
    std::vector<TImagenES> guion;
    int posCilindro;
    bool cilindroSale;
};

void PrintTo(const CasoGuion& c, std::ostream* os) {
    *os << c.nombre;
}

TImagenES Sale() {
    TImagenES i;
    i.SalidaCilindroSale = true;
    return i;
}
TImagenES A1(bool sale) {
    TImagenES i;
    i.EntradaA1 = true;
    i.SalidaCilindroSale = sale;
    return i;
}
// Works on its own copy of inicio, so the caller's script is untouched, and appends the given
// number of images with nothing switched on.
std::vector<TImagenES> Guion(std::vector<TImagenES> inicio, int vacias) {
    inicio.insert(inicio.end(), vacias, TImagenES{});
    return inicio;
}

// Out for six ticks, then A1 with the output off, then ten quiet polls.
std::vector<TImagenES> ParadaA1() {
    // Six polls take the pusher to position 6. The A1 poll then has to bring it to 26 in one go,
    // as ten quiet polls with the flag cleared could not move it there.
    std::vector<TImagenES> g = Guion({Sale()}, 5);
    g.push_back(A1(false));
    return Guion(g, 10);
}

class GuionDeSondeo : public testing::TestWithParam<CasoGuion> {};

// Checks only where the pusher ends and whether its flag is still on. Individual frames are
// covered by the Movimiento cases.
TEST_P(GuionDeSondeo, ElPistonSigueLasImagenes) {
    Banco b;
    b.estado().Comunicando = true;
    for (const TImagenES& i : GetParam().guion) {
        // Images are added one by one because the script of the poll also accepts std::nullopt, so
        // its elements are not plain images.
        b.sondeo.guion.push_back(i);
    }
    const int ticks = static_cast<int>(GetParam().guion.size());
    for (int t = 0; t < ticks; ++t) {
        b.sin.Timer1mover();
    }
    EXPECT_EQ(b.sondeo.llamadas, ticks) << "one poll per tick";
    EXPECT_EQ(b.estado().PosCilindro, GetParam().posCilindro);
    EXPECT_EQ(b.estado().CilindroSale, GetParam().cilindroSale);
}

// The scripts of 36 and 35 polls are longer than the 26 steps of the stroke, so they also show
// that the pusher stays at its bound.
const CasoGuion kGuiones[] = {
    // An output that goes off clears nothing: the pusher runs on to its bound.
    {"salida_retenida_llega_a_26", Guion({Sale()}, 35), 26, true},
    // The end sensor with the output off: the pusher is at its end.
    {"A1_sin_salida_lleva_al_final", ParadaA1(), 26, false},
    // The output wins over its own end sensor.
    {"A1_con_salida_sigue_hasta_26", std::vector<TImagenES>(35, A1(true)), 26, true},
};

INSTANTIATE_TEST_SUITE_P(Tabla, GuionDeSondeo, testing::ValuesIn(kGuiones),
                         [](const auto& caso) { return std::string(caso.param.nombre); });

// In each tick the fold puts the belt at 0 and the motion then takes it to 1, drawn at x = 4. The
// second identical tick shows that the position does not build up while the switch is held.
TEST(Sondeo, FinalDeCarreraYCintaDejanLaPiezaEnElPrimerPaso) {
    Banco b;
    b.estado().Comunicando = true;
    b.estado().PosCinta = 30;
    TImagenES i;
    i.EntradaFinalCarrera = i.SalidaCinta = true;
    b.sondeo.guion = {i, i};
    for (int t = 0; t < 2; ++t) {
        b.sin.Timer1mover();
        EXPECT_EQ(b.estado().PosCinta, 1);
    }
    const std::vector<Trazo> esperado(2, Trazo{Caja::PaintBox3, 4, 0, &b.pieza});
    EXPECT_EQ(b.lienzo.trazos, esperado);
}

TEST(Sondeo, UnTickSinSondeoSigueMoviendoDesdeElUltimoPliegue) {
    Banco b;
    b.estado().Comunicando = true;
    b.servicios.marcado = true;
    // The nullopt in the middle stands for a poll that brings no image. The empty image after it
    // is a real one, with all outputs off.
    b.sondeo.guion = {Sale(), std::nullopt, TImagenES{}};
    b.sin.Timer1mover();
    ASSERT_EQ(b.estado().PosCilindro, 1);
    b.Olvidar();

    b.sin.Timer1mover(); // nothing came in: the latched flag drives on

    EXPECT_EQ(b.estado().PosCilindro, 2);
    const std::vector<Trazo> paso = {{Caja::PaintBox1, 4, 0, &b.empujador}};
    EXPECT_EQ(b.lienzo.trazos, paso);
    EXPECT_EQ(b.lamparas.colores[Lampara::Shape1], clRojo);
    EXPECT_FALSE(b.panel.llamadas.empty()) << "the panel is refreshed as on any tick";

    // The empty image does not clear the flag either, so the pusher goes on to 3. Comunicando
    // stays on, and the missed poll did not stop the polling.
    b.sin.Timer1mover();
    EXPECT_EQ(b.sondeo.llamadas, 3);
    EXPECT_TRUE(b.estado().Comunicando);
    EXPECT_EQ(b.estado().PosCilindro, 3);
}

TEST(Sondeo, VenturiSeVeEnElBrazoDesdeElTickSiguiente) {
    Banco b;
    b.estado().Comunicando = true;
    b.estado().AnguloBrazo = 3;
    TImagenES reposo;
    reposo.SalidaVenturi = true; // the gripper grips while the arm rests
    TImagenES gira = reposo;
    gira.SalidaGiroDerecha = true;
    // Tick 1 picks the empty gripper. Tick 2 folds Venturi and picks the gripper with the piece,
    // but the arm rests, so nothing is drawn. Ticks 3 and 4 draw it at angles 3 and 4.
    b.sondeo.guion = {TImagenES{}, reposo, gira, gira};

    b.sin.Timer1mover();
    b.sin.Timer1mover();
    EXPECT_TRUE(b.lienzo.trazos.empty()) << "a change of Venturi at rest draws nothing";
    b.sin.Timer1mover();
    b.sin.Timer1mover();

    const TPunto p3 = PosicionBrazo(3), p4 = PosicionBrazo(4);
    const std::vector<Trazo> esperado = {{Caja::PaintBox2, p3.x, p3.y, &b.ventosaPieza},
                                         {Caja::PaintBox2, p4.x, p4.y, &b.ventosaPieza}};
    EXPECT_EQ(b.lienzo.trazos, esperado) << "the first frame holds the piece at its old place";
}

// The arm is drawn before the sprite is chosen again, so the tick that folds Venturi still shows
// the empty gripper. Four ticks give three frames, as the first one does not turn, and only the
// last shows the piece.
TEST(Sondeo, CambioDeVenturiDuranteElGiroLlegaUnTickDespues) {
    Banco b;
    b.estado().Comunicando = true;
    b.estado().AnguloBrazo = 3;
    TImagenES gira;
    gira.SalidaGiroDerecha = true;
    TImagenES giraConVacio = gira;
    giraConVacio.SalidaVenturi = true;
    b.sondeo.guion = {TImagenES{}, gira, giraConVacio, giraConVacio};
    for (int t = 0; t < 4; ++t) {
        b.sin.Timer1mover();
    }
    std::vector<const TBitmap*> sprites;
    for (const Trazo& t : b.lienzo.trazos) {
        sprites.push_back(t.sprite);
    }
    const std::vector<const TBitmap*> esperado = {&b.ventosa, &b.ventosa, &b.ventosaPieza};
    EXPECT_EQ(sprites, esperado);
}

// ---- repaint handlers -------------------------------------------------------

struct CasoRepintado {
    const char* nombre;
    void (*preparar)(TEstadoProceso&);
    bool venturiAntes; // a tick with Venturi on picks the gripper holding a piece
    void (TSinoptico::*manejador)();
    Caja caja;
    int x, y;
    const BitmapNombrado Banco::*sprite;
};

void PrintTo(const CasoRepintado& c, std::ostream* os) {
    *os << c.nombre;
}

// Repainting uses the scales of the motions, 2 pixels per cylinder position and 4 per belt
// position, and changes the pusher sprite between positions 4 and 5. With the arm at 81 the bare
// gripper is drawn even when the current sprite holds a piece.
const CasoRepintado kRepintados[] = {
    {"piston_en_0", [](TEstadoProceso& e) { e.PosCilindro = 0; }, false, &TSinoptico::PaintBox1Paint,
     Caja::PaintBox1, 0, 0, &Banco::empujador},
    {"piston_en_4", [](TEstadoProceso& e) { e.PosCilindro = 4; }, false, &TSinoptico::PaintBox1Paint,
     Caja::PaintBox1, 8, 0, &Banco::empujador},
    {"piston_en_5", [](TEstadoProceso& e) { e.PosCilindro = 5; }, false, &TSinoptico::PaintBox1Paint,
     Caja::PaintBox1, 10, 0, &Banco::empujadorPieza},
    {"piston_en_26_entrando",
     [](TEstadoProceso& e) {
         // Repainting looks at the position alone: at 26 it shows the pusher with the piece even
         // while retracting, whereas the frames of that motion use the bare one.
         e.PosCilindro = 26;
         e.CilindroEntra = true;
     },
     false, &TSinoptico::PaintBox1Paint, Caja::PaintBox1, 52, 0, &Banco::empujadorPieza},
    {"brazo_en_81_con_venturi", [](TEstadoProceso& e) { e.Venturi = true; }, true,
     &TSinoptico::PaintBox2Paint, Caja::PaintBox2, 175, 78, &Banco::ventosa},
    {"brazo_en_3", [](TEstadoProceso& e) { e.AnguloBrazo = 3; }, false, &TSinoptico::PaintBox2Paint,
     Caja::PaintBox2, 1, 96, &Banco::ventosa},
    {"cinta_en_0", [](TEstadoProceso& e) { e.PosCinta = 0; }, false, &TSinoptico::PaintBox3Paint,
     Caja::PaintBox3, 0, 0, &Banco::pieza},
    {"cinta_en_59", [](TEstadoProceso& e) { e.PosCinta = 59; }, false, &TSinoptico::PaintBox3Paint,
     Caja::PaintBox3, 236, 0, &Banco::pieza},
};

class Repintado : public testing::TestWithParam<CasoRepintado> {};

// A repaint must draw exactly one sprite and leave both the state and the lamps alone, since it
// can come at any moment between ticks.
TEST_P(Repintado, DibujaSoloElSpriteActual) {
    const CasoRepintado& caso = GetParam();
    Banco b;
    if (caso.venturiAntes) {
        b.estado().Venturi = true;
        b.sin.Timer1mover();
        // Without this the case at 81 would prove nothing: the bare gripper could simply be the
        // current sprite.
        ASSERT_EQ(b.sin.BmpBrazo(), &b.ventosaPieza);
    }
    caso.preparar(b.estado());
    // Taken after preparar, so any difference later comes from the handler.
    const TEstadoProceso antes = b.estado();
    b.Olvidar();

    (b.sin.*caso.manejador)();

    const std::vector<Trazo> esperado = {{caso.caja, caso.x, caso.y, &(b.*caso.sprite)}};
    EXPECT_EQ(b.lienzo.trazos, esperado);
    EXPECT_EQ(b.estado(), antes);
    EXPECT_EQ(b.lamparas.llamadas, 0);
}

INSTANTIATE_TEST_SUITE_P(Tabla, Repintado, testing::ValuesIn(kRepintados),
                         [](const auto& caso) { return std::string(caso.param.nombre); });

} // namespace
} // namespace plcmon::synoptic::prueba
