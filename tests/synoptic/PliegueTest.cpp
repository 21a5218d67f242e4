// The fold of one poll, as a table: state before, polled image, changes expected.
#include "Grabadores.h"

#include <gtest/gtest.h>

namespace plcmon::synoptic::prueba {
namespace {

using link::TImagenES;

// The expected state is a copy of the state before with cambios applied, so a field that cambios
// does not touch is also checked: it has to come out of the fold unchanged. The three steps are
// plain function pointers, so the lambdas in the table cannot capture anything.
struct CasoPliegue {
    const char* nombre;
    void (*antes)(TEstadoProceso&);
    void (*imagen)(TImagenES&);
    void (*cambios)(TEstadoProceso&); // applied to the state before: the state expected after
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in its
// messages instead of the raw bytes of the struct.
void PrintTo(const CasoPliegue& c, std::ostream* os) {
    *os << c.nombre;
}

void Nada(TEstadoProceso&) {}
void NadaImagen(TImagenES&) {}

// The cases pin down the rules of the fold. An output that is on sets its motion flag, even with
// its own end sensor active. An output that is off leaves the flag as it was, unless the end
// sensor of that direction is on, which clears it. The belt and Venturi flags have no such memory
// and copy their outputs both ways.
const CasoPliegue kCasosPliegue[] = {
    {"imagen_vacia", Nada, NadaImagen, Nada},
    {"entradas_a_senales", Nada,
     [](TImagenES& i) {
         i.EntradaMarcha = i.EntradaParo = i.EntradaA0 = i.EntradaA1 = i.EntradaB0 = i.EntradaB1 = true;
     },
     [](TEstadoProceso& e) { e.Marcha = e.Paro = e.SensorA0 = e.SensorA1 = e.SensorB0 = e.SensorB1 = true; }},
    {"ambas_salidas_cilindro_entra", [](TEstadoProceso& e) { e.CilindroSale = true; },
     [](TImagenES& i) { i.SalidaCilindroSale = i.SalidaCilindroEntra = true; },
     [](TEstadoProceso& e) {
         // The flag was on before and its output is on too, so only the priority of the opposite
         // output can clear it.
         e.CilindroSale = false;
         e.CilindroEntra = true;
     }},
    {"ambas_salidas_giro_derecha", [](TEstadoProceso& e) { e.GiroIzquierda = true; },
     [](TImagenES& i) { i.SalidaGiroIzquierda = i.SalidaGiroDerecha = true; },
     [](TEstadoProceso& e) {
         // Same priority for the arm: right beats left when both outputs are on.
         e.GiroIzquierda = false;
         e.GiroDerecha = true;
     }},
    {"sale_con_A1_sigue_saliendo", Nada, [](TImagenES& i) { i.SalidaCilindroSale = i.EntradaA1 = true; },
     [](TEstadoProceso& e) { e.CilindroSale = e.SensorA1 = true; }},
    {"entra_con_A0_sigue_entrando", Nada, [](TImagenES& i) { i.SalidaCilindroEntra = i.EntradaA0 = true; },
     [](TEstadoProceso& e) { e.CilindroEntra = e.SensorA0 = true; }},
    {"derecha_con_B0_sigue_girando", Nada, [](TImagenES& i) { i.SalidaGiroDerecha = i.EntradaB0 = true; },
     [](TEstadoProceso& e) { e.GiroDerecha = e.SensorB0 = true; }},
    {"izquierda_con_B1_sigue_girando", Nada, [](TImagenES& i) { i.SalidaGiroIzquierda = i.EntradaB1 = true; },
     [](TEstadoProceso& e) { e.GiroIzquierda = e.SensorB1 = true; }},
    {"salida_apagada_retiene_sale_izquierda",
     [](TEstadoProceso& e) { e.CilindroSale = e.GiroIzquierda = true; }, NadaImagen, Nada},
    {"salida_apagada_retiene_entra_derecha",
     [](TEstadoProceso& e) { e.CilindroEntra = e.GiroDerecha = true; }, NadaImagen, Nada},
    {"A1_detiene_salida", [](TEstadoProceso& e) { e.CilindroSale = true; },
     [](TImagenES& i) { i.EntradaA1 = true; },
     [](TEstadoProceso& e) {
         // The image carries A1 without the output. With the output also on, as in
         // sale_con_A1_sigue_saliendo, the flag stays set.
         e.CilindroSale = false;
         e.SensorA1 = true;
     }},
    {"A0_detiene_entrada", [](TEstadoProceso& e) { e.CilindroEntra = true; },
     [](TImagenES& i) { i.EntradaA0 = true; },
     [](TEstadoProceso& e) {
         e.CilindroEntra = false;
         e.SensorA0 = true;
     }},
    {"B0_detiene_derecha", [](TEstadoProceso& e) { e.GiroDerecha = true; },
     [](TImagenES& i) { i.EntradaB0 = true; },
     [](TEstadoProceso& e) {
         e.GiroDerecha = false;
         e.SensorB0 = true;
     }},
    {"B1_detiene_izquierda", [](TEstadoProceso& e) { e.GiroIzquierda = true; },
     [](TImagenES& i) { i.EntradaB1 = true; },
     [](TEstadoProceso& e) {
         e.GiroIzquierda = false;
         e.SensorB1 = true;
     }},
    {"sensor_del_otro_extremo_no_detiene", [](TEstadoProceso& e) { e.CilindroSale = e.GiroDerecha = true; },
     [](TImagenES& i) { i.EntradaA0 = i.EntradaB1 = true; },
     [](TEstadoProceso& e) { e.SensorA0 = e.SensorB1 = true; }},
    {"final_de_carrera_lleva_cinta_a_0", Nada, [](TImagenES& i) { i.EntradaFinalCarrera = true; },
     [](TEstadoProceso& e) { e.PosCinta = 0; }},
    {"cinta_y_venturi_copian_apagado", [](TEstadoProceso& e) { e.CintaMarcha = e.Venturi = true; },
     NadaImagen, [](TEstadoProceso& e) { e.CintaMarcha = e.Venturi = false; }},
    {"cinta_y_venturi_copian_encendido", Nada, [](TImagenES& i) { i.SalidaCinta = i.SalidaVenturi = true; },
     [](TEstadoProceso& e) { e.CintaMarcha = e.Venturi = true; }},
};

class Pliegue : public testing::TestWithParam<CasoPliegue> {};

// The order matters: antes runs over the common start values, the copy is taken after it, and
// cambios edits only that copy. Plegar then works on the live state.
TEST_P(Pliegue, CambiaSoloLoQueDiceLaImagen) {
    Banco b;
    // Positions away from their start values show that the fold leaves them alone.
    b.estado().PosCilindro = 13;
    b.estado().AnguloBrazo = 40;
    // A belt position other than 0 is also what makes final_de_carrera_lleva_cinta_a_0 meaningful:
    // the fold has to bring 30 down to 0.
    b.estado().PosCinta = 30;
    b.estado().ContadorCiclo = 7;
    b.estado().Comunicando = true;
    GetParam().antes(b.estado());
    // Must be copied before Plegar runs, or the test would compare the result with itself.
    TEstadoProceso esperado = b.estado();
    GetParam().cambios(esperado);
    TImagenES imagen;
    GetParam().imagen(imagen);

    b.sin.Plegar(imagen);

    EXPECT_EQ(b.estado(), esperado);
    EXPECT_TRUE(b.diario.empty()) << "the fold draws and sets nothing";
}

INSTANTIATE_TEST_SUITE_P(Tabla, Pliegue, testing::ValuesIn(kCasosPliegue),
                         [](const auto& caso) { return std::string(caso.param.nombre); });

// Construction alone must leave the arm at 81, pick no arm sprite and make no recorded call. The
// sprite stays null until the first tick chooses one.
TEST(Arranque, ValoresIniciales) {
    Banco b;
    TEstadoProceso esperado;
    esperado.AnguloBrazo = 81;
    EXPECT_EQ(b.estado(), esperado);
    EXPECT_EQ(b.sin.BmpBrazo(), nullptr);
    EXPECT_TRUE(b.diario.empty());
    EXPECT_TRUE(b.servicios.llamadas.empty());
}

// The value 9 is none of the start values and Comunicando is switched on, so each check passes
// only if FormCreate really writes that field.
TEST(Arranque, FormCreateRestableceLasPosiciones) {
    Banco b;
    b.estado().PosCilindro = 9;
    b.estado().PosCinta = 9;
    b.estado().AnguloBrazo = 9;
    b.estado().Comunicando = true;
    b.sin.FormCreate(TSprites{&b.pieza, &b.empujador, &b.empujadorPieza, &b.ventosa, &b.ventosaPieza});
    EXPECT_EQ(b.estado().PosCilindro, 0);
    EXPECT_EQ(b.estado().PosCinta, 0);
    EXPECT_EQ(b.estado().AnguloBrazo, 81);
    EXPECT_FALSE(b.estado().Comunicando);
}

} // namespace
} // namespace plcmon::synoptic::prueba
