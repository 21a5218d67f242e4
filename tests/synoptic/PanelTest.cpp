// The status panel refresh: the result per box, as a table of states.
#include "Grabadores.h"

#include <gtest/gtest.h>

#include <optional>

namespace plcmon::synoptic::prueba {
namespace {

// nullopt: the box keeps what it showed before the refresh.
struct Vista {
    // Without a value the test expects the marker colour set by PanelGrabador, which shows that
    // the refresh did not touch it.
    std::optional<TColor> color;
    // An empty string differs from nullopt: the refresh must write it and so blank the box, as
    // with Edit2 when both A sensors are off.
    std::optional<std::string> texto;
};

using Cajas = std::map<Campo, Vista>;

// Everything off: the panel right after start.
const Cajas kApagado = {
    {Campo::Edit1, {clRojo, "DESACTIVADO"}}, {Campo::Edit2, {std::nullopt, ""}},
    {Campo::Edit3, {clRojo, "DESACTIVADO"}}, {Campo::Edit4, {std::nullopt, ""}},
    {Campo::Edit5, {clRojo, "PARADA"}},      {Campo::Edit6, {clRojo, "DESACTIVADO"}},
    {Campo::Edit7, {clRojo, "paro"}},
};

// One process state and the boxes it changes, with the state set by a function on a bench that
// starts with everything off.
struct CasoPanel {
    const char* nombre;
    void (*estado)(TEstadoProceso&);
    Cajas cambios; // boxes that differ from kApagado
};

// Lets gtest show the case by its name instead of its raw bytes.
void PrintTo(const CasoPanel& c, std::ostream* os) {
    *os << c.nombre;
}

// Where both sensors of a pair are on, the row expects the text of the second one, A1 or B1,
// because it is written last. For Edit7, Marcha writes green and a missing Paro writes red
// afterwards, so Marcha alone ends as "paro" and Paro alone writes nothing.
const CasoPanel kCasosPanel[] = {
    {"todo_apagado", [](TEstadoProceso&) {}, {}},
    {"saliendo", [](TEstadoProceso& e) { e.CilindroSale = true; }, {{Campo::Edit1, {clVerde, "SALIENDO"}}}},
    {"entrando", [](TEstadoProceso& e) { e.CilindroEntra = true; }, {{Campo::Edit1, {clVerde, "ENTRANDO"}}}},
    {"giro_derecha",
     [](TEstadoProceso& e) { e.GiroDerecha = true; },
     {{Campo::Edit3, {clVerde, "GIRO DERECHA"}}}},
    {"giro_izquierda",
     [](TEstadoProceso& e) { e.GiroIzquierda = true; },
     {{Campo::Edit3, {clVerde, "GIRO IZQUIERDA"}}}},
    {"cinta", [](TEstadoProceso& e) { e.CintaMarcha = true; }, {{Campo::Edit5, {clVerde, " EN MOVIMIENTO"}}}},
    {"venturi", [](TEstadoProceso& e) { e.Venturi = true; }, {{Campo::Edit6, {clVerde, "ACTIVADO"}}}},
    {"solo_A0",
     [](TEstadoProceso& e) { e.SensorA0 = true; },
     {{Campo::Edit2, {std::nullopt, "A0 ACTIVADO"}}}},
    {"solo_A1",
     [](TEstadoProceso& e) { e.SensorA1 = true; },
     {{Campo::Edit2, {std::nullopt, "A1 ACTIVADO"}}}},
    {"A0_y_A1",
     [](TEstadoProceso& e) { e.SensorA0 = e.SensorA1 = true; },
     {{Campo::Edit2, {std::nullopt, "A1 ACTIVADO"}}}},
    {"solo_B0",
     [](TEstadoProceso& e) { e.SensorB0 = true; },
     {{Campo::Edit4, {std::nullopt, "B0 ACTIVADO"}}}},
    {"solo_B1",
     [](TEstadoProceso& e) { e.SensorB1 = true; },
     {{Campo::Edit4, {std::nullopt, "B1 ACTIVADO"}}}},
    {"B0_y_B1",
     [](TEstadoProceso& e) { e.SensorB0 = e.SensorB1 = true; },
     {{Campo::Edit4, {std::nullopt, "B1 ACTIVADO"}}}},
    {"marcha_y_paro",
     [](TEstadoProceso& e) { e.Marcha = e.Paro = true; },
     {{Campo::Edit7, {clVerde, "marcha"}}}},
    {"marcha_sin_paro", [](TEstadoProceso& e) { e.Marcha = true; }, {{Campo::Edit7, {clRojo, "paro"}}}},
    {"solo_paro", [](TEstadoProceso& e) { e.Paro = true; }, {{Campo::Edit7, {std::nullopt, std::nullopt}}}},
};

class Panel : public testing::TestWithParam<CasoPanel> {};

TEST_P(Panel, CadaCajaMuestraSuEstado) {
    Banco b;
    GetParam().estado(b.estado());
    Cajas esperado = kApagado;
    for (const auto& [campo, caja] : GetParam().cambios) {
        // Replaces the whole entry, colour and text together, so a row has to give both. In
        // "solo_paro" the two nullopt values remove the red "paro" of kApagado.
        esperado[campo] = caja;
    }

    b.sin.RefrescarPanel();

    for (const auto& [campo, caja] : esperado) {
        SCOPED_TRACE(Nombre(campo));
        EXPECT_EQ(b.panel.colores[campo], caja.color.value_or(PanelGrabador::kColorPrevio));
        EXPECT_EQ(b.panel.textos[campo], caja.texto.value_or(PanelGrabador::kTextoPrevio));
    }
    // 42 is the default of ServiciosGrabadores::recursos. Label1 is checked apart from the table
    // because it does not depend on the process state.
    EXPECT_EQ(b.panel.textos[Campo::Label1], "42% de recursos libres");
    EXPECT_EQ(b.panel.colores[Campo::Label1], PanelGrabador::kColorPrevio);
    // A refresh writes to the panel only: no drawing and no lamp.
    EXPECT_TRUE(b.lienzo.trazos.empty());
    EXPECT_EQ(b.lamparas.llamadas, 0);
}

// The case name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Tabla, Panel, testing::ValuesIn(kCasosPanel),
                         [](const auto& caso) { return std::string(caso.param.nombre); });

TEST(PanelRecursos, NumeroSinCerosNiBlancos) {
    const std::pair<int, const char*> casos[] = {
        {0, "0% de recursos libres"}, {7, "7% de recursos libres"}, {100, "100% de recursos libres"}};
    for (const auto& [recursos, texto] : casos) {
        SCOPED_TRACE(recursos);
        // A new bench for each value, so the list of service calls holds this refresh alone.
        Banco b;
        b.servicios.recursos = recursos;
        b.sin.RefrescarPanel();
        EXPECT_EQ(b.panel.textos[Campo::Label1], texto);
        // The resources are asked for exactly once per refresh, with type 0.
        const std::vector<std::string> llamadas = {"GetFreeSystemResources 0"};
        EXPECT_EQ(b.servicios.llamadas, llamadas);
    }
}

TEST(PanelEdit7, SoloParoConservaLoUltimo) {
    struct Paso {
        bool marcha, paro;
        TColor color;
        const char* texto;
    };
    // Paro alone appears after a green state and after a red one, and must keep whichever was
    // there. The last row drops Paro while Marcha stays on, which turns the box red.
    const Paso pasos[] = {
        {true, true, clVerde, "marcha"}, {false, true, clVerde, "marcha"}, {false, false, clRojo, "paro"},
        {false, true, clRojo, "paro"},   {true, true, clVerde, "marcha"},  {true, false, clRojo, "paro"},
    };
    // One bench for all the rows: each result may depend on what the row before left in the box.
    Banco b;
    for (const Paso& p : pasos) {
        SCOPED_TRACE(std::string("marcha ") + (p.marcha ? "on" : "off") + ", paro " +
                     (p.paro ? "on" : "off"));
        b.estado().Marcha = p.marcha;
        b.estado().Paro = p.paro;
        b.sin.RefrescarPanel();
        EXPECT_EQ(b.panel.colores[Campo::Edit7], p.color);
        EXPECT_EQ(b.panel.textos[Campo::Edit7], p.texto);
    }
}

// The order of the nineteen steps, for a state in which several of them
// overwrite one another.
TEST(PanelOrden, PasosEnOrden) {
    Banco b;
    TEstadoProceso& e = b.estado();
    // Marcha without Paro makes Edit7 go green and then red, and both A sensors make Edit2 be
    // written twice. The final values would hide this; the list of calls shows it.
    e.CilindroSale = e.Venturi = e.SensorA0 = e.SensorA1 = e.SensorB0 = e.Marcha = true;
    b.sin.RefrescarPanel();
    const std::vector<std::string> esperado = {
        "Label1 texto 42% de recursos libres",
        "Edit1 color 65280",
        "Edit3 color 255",
        "Edit3 texto DESACTIVADO",
        "Edit5 color 255",
        "Edit6 color 65280",
        "Edit1 texto SALIENDO",
        "Edit6 texto ACTIVADO",
        "Edit5 texto PARADA",
        "Edit2 texto A0 ACTIVADO",
        "Edit2 texto A1 ACTIVADO",
        "Edit4 texto B0 ACTIVADO",
        "Edit7 color 65280",
        "Edit7 texto marcha",
        "Edit7 color 255",
        "Edit7 texto paro",
    };
    // The lists must match in full, so an extra, missing or moved write fails even when the panel
    // ends up looking the same.
    EXPECT_EQ(b.panel.llamadas, esperado);
}

TEST(PanelEnElTick, SoloConLaMarcaDeMostrarDatos) {
    Banco b;
    b.estado().CintaMarcha = true;
    b.sin.Timer1mover();
    // The conveyor is on, so a refresh would have written to Edit5; without the mark the tick
    // leaves the panel alone.
    EXPECT_TRUE(b.panel.llamadas.empty());
    EXPECT_EQ(b.panel.textos[Campo::Edit5], PanelGrabador::kTextoPrevio);

    b.servicios.marcado = true;
    b.sin.Timer1mover();
    EXPECT_EQ(b.panel.textos[Campo::Edit5], " EN MOVIMIENTO");
    EXPECT_EQ(b.panel.colores[Campo::Edit5], clVerde);

    b.servicios.marcado = false;
    // A refresh would now write "PARADA", so the old text staying in Edit5 proves that none took
    // place.
    b.estado().CintaMarcha = false;
    b.sin.Timer1mover();
    EXPECT_EQ(b.panel.textos[Campo::Edit5], " EN MOVIMIENTO") << "no refresh once the mark is gone";
}

} // namespace
} // namespace plcmon::synoptic::prueba
