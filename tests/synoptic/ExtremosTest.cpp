// An end sensor that is on puts its part at that end in the next tick,
// drawing every frame between as stepping would, unless the part was already
// leaving that end; then the flags drive as the fold set them.
#include "Grabadores.h"

#include <gtest/gtest.h>

namespace plcmon::synoptic::prueba {
namespace {

using link::TImagenES;

// The frames the pusher and the arm leave on the way, as the tick draws them.
std::vector<Trazo> Sale(const Banco& b, int desde, int hasta) {
    std::vector<Trazo> t;
    for (int p = desde + 1; p <= hasta; ++p) {
        t.push_back({Caja::PaintBox1, 2 * p, 0, p <= 4 ? &b.empujador : &b.empujadorPieza});
    }
    return t;
}
std::vector<Trazo> Entra(const Banco& b, int desde, int hasta) {
    std::vector<Trazo> t;
    for (int p = desde - 1; p >= hasta; --p) {
        t.push_back({Caja::PaintBox1, 2 * p, 0, &b.empujador});
        if (p == 4) {
            t.push_back({Caja::PaintBox1, 49, 4, &b.pieza});
        }
    }
    return t;
}
std::vector<Trazo> Derecha(const TBitmap* sprite, int desde, int hasta) {
    std::vector<Trazo> t;
    for (int a = desde; a < hasta; ++a) {
        const TPunto p = PosicionBrazo(a);
        t.push_back({Caja::PaintBox2, p.x, p.y, sprite});
    }
    return t;
}
std::vector<Trazo> Izquierda(const TBitmap* sprite, int desde, int hasta) {
    std::vector<Trazo> t;
    for (int a = desde - 1; a >= hasta; --a) {
        const TPunto p = PosicionBrazo(a);
        t.push_back({Caja::PaintBox2, p.x, p.y, sprite});
    }
    return t;
}
std::vector<Trazo> operator+(std::vector<Trazo> a, const std::vector<Trazo>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Caso {
    const char* nombre;
    void (*antes)(TEstadoProceso&); // where the picture stands before the poll
    TImagenES (*imagen)();
    // The frames of the tick that folds the poll, then of the tick after it.
    std::vector<Trazo> (*primero)(const Banco&);
    std::vector<Trazo> (*segundo)(const Banco&);
    int posCilindro, anguloBrazo;         // after the first tick
    Lampara verde;                        // green after the first tick
    bool sale, entra, derecha, izquierda; // the flags as the fold left them
};

void PrintTo(const Caso& c, std::ostream* os) {
    *os << c.nombre;
}

TImagenES Con(std::initializer_list<bool TImagenES::*> campos) {
    TImagenES i;
    for (bool TImagenES::*c : campos) {
        i.*c = true;
    }
    return i;
}

const Caso kCasos[] = {
    {"A1_a_mitad_sin_salida", [](TEstadoProceso& e) { e.PosCilindro = 10, e.CilindroSale = true; },
     [] { return Con({&TImagenES::EntradaA1}); }, [](const Banco& b) { return Sale(b, 10, 26); },
     [](const Banco&) { return std::vector<Trazo>{}; }, 26, 81, Lampara::Shape2, false, false, false, false},
    {"A1_con_la_salida_de_vuelta", [](TEstadoProceso& e) { e.PosCilindro = 10, e.CilindroSale = true; },
     [] {
         return Con({&TImagenES::EntradaA1, &TImagenES::SalidaCilindroEntra});
     },
     [](const Banco& b) { return Sale(b, 10, 26); }, [](const Banco& b) { return Entra(b, 26, 25); }, 26, 81,
     Lampara::Shape2, false, true, false, false},
    {"A1_con_la_salida_que_empuja", [](TEstadoProceso& e) { e.PosCilindro = 3, e.CilindroSale = true; },
     [] {
         return Con({&TImagenES::EntradaA1, &TImagenES::SalidaCilindroSale});
     },
     [](const Banco& b) { return Sale(b, 3, 26); }, [](const Banco&) { return std::vector<Trazo>{}; }, 26, 81,
     Lampara::Shape2, true, false, false, false},
    // The PLC turned round between the two reads of the last poll: the
    // picture retracts from mid-stroke, yet the station got to A1.
    {"A1_despues_de_la_vuelta", [](TEstadoProceso& e) { e.PosCilindro = 20, e.CilindroEntra = true; },
     [] {
         return Con({&TImagenES::EntradaA1, &TImagenES::SalidaCilindroEntra});
     },
     [](const Banco& b) { return Sale(b, 20, 26); }, [](const Banco& b) { return Entra(b, 26, 25); }, 26, 81,
     Lampara::Shape2, false, true, false, false},
    {"A0_a_mitad_con_la_salida_que_empuja",
     [](TEstadoProceso& e) { e.PosCilindro = 8, e.CilindroEntra = true; },
     [] {
         return Con({&TImagenES::EntradaA0, &TImagenES::SalidaCilindroSale});
     },
     [](const Banco& b) { return Entra(b, 8, 0); }, [](const Banco& b) { return Sale(b, 0, 1); }, 0, 81,
     Lampara::Shape1, true, false, false, false},
    {"A0_y_A1_a_la_vez_no_mueven_nada", [](TEstadoProceso& e) { e.PosCilindro = 10, e.CilindroSale = true; },
     [] {
         return Con({&TImagenES::EntradaA0, &TImagenES::EntradaA1});
     },
     [](const Banco&) { return std::vector<Trazo>{}; }, [](const Banco&) { return std::vector<Trazo>{}; }, 10,
     81, Lampara::Shape3, false, false, false, false},
    {"B0_a_mitad_del_giro", [](TEstadoProceso& e) { e.AnguloBrazo = 40, e.GiroDerecha = true; },
     [] { return Con({&TImagenES::EntradaB0}); }, [](const Banco& b) { return Derecha(&b.ventosa, 40, 81); },
     [](const Banco&) { return std::vector<Trazo>{}; }, 0, 81, Lampara::Shape3, false, false, false, false},
    {"B1_con_el_giro_de_vuelta", [](TEstadoProceso& e) { e.AnguloBrazo = 60, e.GiroIzquierda = true; },
     [] {
         return Con({&TImagenES::EntradaB1, &TImagenES::SalidaGiroDerecha});
     },
     [](const Banco& b) { return Izquierda(&b.ventosa, 60, 3); },
     [](const Banco& b) { return Derecha(&b.ventosa, 3, 4); }, 0, 3, Lampara::Shape4, false, false, true,
     false},

    // Monitoring starts with the station mid-cycle: pusher out, arm over the
    // pick-up place, while the picture shows both at rest.
    {"arranque_a_mitad_de_ciclo", [](TEstadoProceso&) {},
     [] {
         return Con({&TImagenES::EntradaA1, &TImagenES::EntradaB1, &TImagenES::SalidaVenturi});
     },
     [](const Banco& b) { return Sale(b, 0, 26) + Izquierda(&b.ventosa, 81, 3); },
     [](const Banco&) { return std::vector<Trazo>{}; }, 26, 3, Lampara::Shape4, false, false, false, false},
};

class Extremos : public testing::TestWithParam<Caso> {};

TEST_P(Extremos, ElTickSiguienteLlevaLaPiezaAlExtremo) {
    const Caso& c = GetParam();
    Banco b;
    b.sin.Timer1mover(); // picks the gripper sprite
    c.antes(b.estado());
    b.estado().Comunicando = true;
    b.sondeo.guion = {c.imagen(), std::nullopt};
    b.Olvidar();

    b.sin.Timer1mover();
    EXPECT_EQ(b.lienzo.trazos, c.primero(b));
    EXPECT_EQ(b.estado().PosCilindro, c.posCilindro);
    EXPECT_EQ(b.estado().AnguloBrazo, c.anguloBrazo);
    EXPECT_EQ(b.lamparas.Color(c.verde), clVerde) << "the lamp turns green in that tick";
    EXPECT_EQ(b.estado().CilindroSale, c.sale);
    EXPECT_EQ(b.estado().CilindroEntra, c.entra);
    EXPECT_EQ(b.estado().GiroDerecha, c.derecha);
    EXPECT_EQ(b.estado().GiroIzquierda, c.izquierda);

    b.lienzo.trazos.clear();
    b.sin.Timer1mover(); // no new poll: the flags drive on from the end
    EXPECT_EQ(b.lienzo.trazos, c.segundo(b));
}

INSTANTIATE_TEST_SUITE_P(Tabla, Extremos, testing::ValuesIn(kCasos),
                         [](const auto& caso) { return std::string(caso.param.nombre); });

// A part that has been at its end in the picture and is leaving it, with
// the sensor still on for a poll or two, is not put back there.
struct CasoAlejandose {
    const char* nombre;
    void (*llegar)(TEstadoProceso&); // at the end, for one tick
    void (*alejar)(TEstadoProceso&); // then leaving it
    TImagenES (*imagen)();
    std::vector<Trazo> (*esperado)(const Banco&);
};

void PrintTo(const CasoAlejandose& c, std::ostream* os) {
    *os << c.nombre;
}

const CasoAlejandose kAlejandose[] = {
    {"A1", [](TEstadoProceso& e) { e.PosCilindro = 26; },
     [](TEstadoProceso& e) { e.PosCilindro = 20, e.CilindroEntra = true; },
     [] { return Con({&TImagenES::EntradaA1}); }, [](const Banco& b) { return Entra(b, 20, 19); }},
    {"A0", [](TEstadoProceso& e) { e.PosCilindro = 0; },
     [](TEstadoProceso& e) { e.PosCilindro = 3, e.CilindroSale = true; },
     [] { return Con({&TImagenES::EntradaA0}); }, [](const Banco& b) { return Sale(b, 3, 4); }},
    {"B1", [](TEstadoProceso& e) { e.AnguloBrazo = 3; },
     [](TEstadoProceso& e) { e.AnguloBrazo = 5, e.GiroDerecha = true; },
     [] { return Con({&TImagenES::EntradaB1}); }, [](const Banco& b) { return Derecha(&b.ventosa, 5, 6); }},
    {"B0", [](TEstadoProceso& e) { e.AnguloBrazo = 81; },
     [](TEstadoProceso& e) { e.AnguloBrazo = 78, e.GiroIzquierda = true; },
     [] { return Con({&TImagenES::EntradaB0}); },
     [](const Banco& b) { return Izquierda(&b.ventosa, 78, 77); }},
};

class Alejandose : public testing::TestWithParam<CasoAlejandose> {};

TEST_P(Alejandose, SuSensorAunEncendidoNoLaDevuelve) {
    const CasoAlejandose& c = GetParam();
    Banco b;
    c.llegar(b.estado());
    b.sin.Timer1mover();
    c.alejar(b.estado());
    b.estado().Comunicando = true;
    b.sondeo.guion = {c.imagen()};
    b.Olvidar();
    b.sin.Timer1mover();
    EXPECT_EQ(b.lienzo.trazos, c.esperado(b));
}

INSTANTIATE_TEST_SUITE_P(Tabla, Alejandose, testing::ValuesIn(kAlejandose),
                         [](const auto& caso) { return std::string(caso.param.nombre); });

TEST(Extremos, ElPanelYLasBanderasQuedanComoLasDejaElPliegue) {
    Banco b;
    b.estado().PosCilindro = 10;
    b.estado().CilindroSale = true;
    TImagenES i;
    i.EntradaA1 = true;
    b.sin.Plegar(i);
    TEstadoProceso esperado;
    esperado.PosCilindro = 10;
    esperado.AnguloBrazo = 81;
    esperado.SensorA1 = true;
    EXPECT_EQ(b.estado(), esperado) << "the fold itself moves nothing";
    EXPECT_EQ(b.sin.ExtremoCilindro(), TSinoptico::Extremo::Fin);
    EXPECT_EQ(b.sin.ExtremoBrazo(), TSinoptico::Extremo::Ninguno);
}

// Two polls folded before one tick (the second came before the tick did):
// the end the first saw is not forgotten because the second sees the
// reversal with the sensor gone already.
TEST(Extremos, DosSondeosEnUnTickNoOlvidanElExtremo) {
    Banco b;
    b.estado().PosCilindro = 10;
    b.estado().CilindroSale = true;
    b.sin.Plegar(Con({&TImagenES::EntradaA1}));
    b.sin.Plegar(Con({&TImagenES::SalidaCilindroEntra}));
    b.Olvidar();
    b.sin.Timer1mover(); // not polling: nothing more to fold
    EXPECT_EQ(b.lienzo.trazos, Sale(b, 10, 26)) << "the full stroke";
    b.lienzo.trazos.clear();
    b.sin.Timer1mover();
    EXPECT_EQ(b.lienzo.trazos, Entra(b, 26, 25)) << "then the return";

    // The other end seen later wins.
    Banco c;
    c.estado().PosCilindro = 10;
    c.estado().CilindroSale = true;
    c.sin.Plegar(Con({&TImagenES::EntradaA1}));
    c.sin.Plegar(Con({&TImagenES::EntradaA0}));
    c.Olvidar();
    c.sin.Timer1mover();
    EXPECT_EQ(c.lienzo.trazos, Entra(c, 10, 0));
}

// The built-in cycle left the arm turning away from B1 (and the pusher on
// its way) when monitoring starts; the PLC reports B1 and A0 with no motion
// output. What the cycle set never counts once polling starts: both parts
// go to the ends the PLC reports and stay there.
TEST(Extremos, LoQueMovioElCicloNoCuentaAlEmpezarElSondeo) {
    const struct {
        const char* nombre;
        int pasos; // steps of the cycle before polling starts
    } casos[] = {
        {"el brazo deja B1", 70}, // after step 66 the arm turns right from 3
        {"el brazo va hacia B1, el empujador vuelve", 25},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        Banco b;
        for (int paso = 0; paso < c.pasos; ++paso) {
            b.sin.Timer2ciclo();
            for (int t = 0; t < 5; ++t) {
                b.sin.Timer1mover();
            }
        }
        ASSERT_TRUE(b.estado().GiroDerecha || b.estado().GiroIzquierda);
        ASSERT_NE(b.estado().AnguloBrazo, 3);
        TImagenES i = Con({&TImagenES::EntradaB1, &TImagenES::EntradaA0, &TImagenES::EntradaParo});
        b.estado().Comunicando = true;
        for (int tick = 0; tick < 10; ++tick) {
            b.sondeo.guion = {i, std::nullopt};
            b.sin.Timer1mover();
            EXPECT_EQ(b.estado().AnguloBrazo, 3) << "tick " << tick;
            EXPECT_EQ(b.estado().PosCilindro, 0) << "tick " << tick;
            EXPECT_EQ(b.lamparas.Color(Lampara::Shape4), clVerde) << "tick " << tick;
            EXPECT_EQ(b.lamparas.Color(Lampara::Shape1), clVerde) << "tick " << tick;
        }
        EXPECT_FALSE(b.estado().GiroDerecha || b.estado().GiroIzquierda);
        EXPECT_FALSE(b.estado().CilindroSale || b.estado().CilindroEntra);

        // The PLC's own output then drives as usual, and a poll of it leaving B1 is believed.
        i.SalidaGiroDerecha = true;
        b.sondeo.guion = {i, std::nullopt};
        b.sin.Timer1mover();
        i.SalidaGiroDerecha = false;
        b.sondeo.guion = {i, std::nullopt};
        b.sin.Timer1mover();
        EXPECT_EQ(b.estado().AnguloBrazo, 5) << "turning right from B1 with its sensor still on";
    }
}

TEST(Extremos, UnaReparacionDeVentanaNoConsumeElExtremo) {
    Banco b;
    b.estado().PosCilindro = 10;
    b.estado().CilindroSale = true;
    b.estado().Comunicando = true;
    TImagenES i;
    i.EntradaA1 = true;
    b.sondeo.guion = {i};
    b.sin.Timer1mover();
    b.lienzo.trazos.clear();
    b.sin.PaintBox1Paint();
    const std::vector<Trazo> repintado = {{Caja::PaintBox1, 52, 0, &b.empujadorPieza}};
    EXPECT_EQ(b.lienzo.trazos, repintado) << "a repaint draws the part at its end";
}

} // namespace
} // namespace plcmon::synoptic::prueba
