/*
 * Turns enum values, strokes and process states into readable text, and records what the synoptic
 * writes to its status panel. The names feed both the failure messages and the recorded call
 * strings that tests compare literally, so changing one changes expected results. The panel fake
 * keeps the latest value of each box, its own ordered list of calls, and a mark in the journal
 * shared with the other fakes.
 */
#include "Grabadores.h"

namespace plcmon::synoptic::prueba {

// Also used by LienzoGrabador for its journal entries, such as "dibujar PaintBox1".
const char* Nombre(Caja caja) {
    switch (caja) {
    case Caja::PaintBox1:
        return "PaintBox1";
    case Caja::PaintBox2:
        return "PaintBox2";
    case Caja::PaintBox3:
        return "PaintBox3";
    }
    // Reached only for a value that matches no case above.
    return "?";
}

const char* Nombre(Lampara lampara) {
    switch (lampara) {
    case Lampara::Shape1:
        return "Shape1";
    case Lampara::Shape2:
        return "Shape2";
    case Lampara::Shape3:
        return "Shape3";
    case Lampara::Shape4:
        return "Shape4";
    case Lampara::forma1:
        return "forma1";
    case Lampara::Shape5:
        return "Shape5";
    }
    return "?";
}

// These names start each entry of PanelGrabador::llamadas, so they must match the strings in the
// panel tests.
const char* Nombre(Campo campo) {
    switch (campo) {
    case Campo::Edit1:
        return "Edit1";
    case Campo::Edit2:
        return "Edit2";
    case Campo::Edit3:
        return "Edit3";
    case Campo::Edit4:
        return "Edit4";
    case Campo::Edit5:
        return "Edit5";
    case Campo::Edit6:
        return "Edit6";
    case Campo::Edit7:
        return "Edit7";
    case Campo::Label1:
        return "Label1";
    }
    return "?";
}

void PrintTo(const Trazo& t, std::ostream* os) {
    // The cast gives null both for a null sprite and for a bitmap that is not a BitmapNombrado, so
    // either one prints as "null".
    const auto* b = dynamic_cast<const BitmapNombrado*>(t.sprite);
    *os << Nombre(t.caja) << " (" << t.x << ", " << t.y << ") " << (b ? b->NombreBitmap() : "null");
}

void PrintTo(const TEstadoProceso& e, std::ostream* os) {
    *os << "{PosCilindro " << e.PosCilindro << ", PosCinta " << e.PosCinta << ", AnguloBrazo "
        << e.AnguloBrazo << ", ContadorCiclo " << e.ContadorCiclo << ", flags:";
    // Only the flags that are on get printed, which keeps a failed comparison of two states short.
    const std::pair<const char*, bool> flags[] = {{"CilindroSale", e.CilindroSale},
                                                  {"CilindroEntra", e.CilindroEntra},
                                                  {"GiroDerecha", e.GiroDerecha},
                                                  {"GiroIzquierda", e.GiroIzquierda},
                                                  {"CintaMarcha", e.CintaMarcha},
                                                  {"Venturi", e.Venturi},
                                                  {"Marcha", e.Marcha},
                                                  {"Paro", e.Paro},
                                                  {"SensorA0", e.SensorA0},
                                                  {"SensorA1", e.SensorA1},
                                                  {"SensorB0", e.SensorB0},
                                                  {"SensorB1", e.SensorB1},
                                                  {"Comunicando", e.Comunicando}};
    for (const auto& [nombre, valor] : flags) {
        if (valor) {
            *os << ' ' << nombre;
        }
    }
    *os << '}';
}

// Fills the maps directly rather than through the setters, so the markers leave no trace in
// llamadas or in the journal.
PanelGrabador::PanelGrabador(Diario& diario) : m_diario(diario) {
    for (Campo c : {Campo::Edit1, Campo::Edit2, Campo::Edit3, Campo::Edit4, Campo::Edit5, Campo::Edit6,
                    Campo::Edit7, Campo::Label1}) {
        textos[c] = kTextoPrevio;
        colores[c] = kColorPrevio;
    }
}

// The map keeps only the last text, while llamadas also keeps the ones overwritten on the way.
void PanelGrabador::SetTexto(Campo campo, const std::string& texto) {
    textos[campo] = texto;
    llamadas.push_back(std::string(Nombre(campo)) + " texto " + texto);
    m_diario.push_back("panel");
}

void PanelGrabador::SetColor(Campo campo, TColor color) {
    colores[campo] = color;
    // The colour is written in decimal: clVerde appears as 65280 and clRojo as 255.
    llamadas.push_back(std::string(Nombre(campo)) + " color " + std::to_string(color));
    m_diario.push_back("panel");
}

} // namespace plcmon::synoptic::prueba
