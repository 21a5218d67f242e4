// The status panel refresh: texts and colours from the process state.
#include "synoptic/Sinoptico.h"

#include <string>

namespace plcmon::synoptic {

void TSinoptico::RefrescarPanel() {
    const TEstadoProceso& e = m_estado;
    IPanelEstado& p = m_panel;
    // Later steps overwrite earlier ones; boxes not named in a step keep what
    // they show (Edit2 and Edit4 keep their colours, Edit7 all while only
    // Paro holds).
    p.SetTexto(Campo::Label1, std::to_string(m_servicios.GetFreeSystemResources(0)) + "% de recursos libres");
    if (e.CilindroSale || e.CilindroEntra) {
        p.SetColor(Campo::Edit1, clVerde);
    } else {
        p.SetColor(Campo::Edit1, clRojo);
        p.SetTexto(Campo::Edit1, "DESACTIVADO");
    }
    if (e.GiroIzquierda || e.GiroDerecha) {
        p.SetColor(Campo::Edit3, clVerde);
    } else {
        p.SetColor(Campo::Edit3, clRojo);
        p.SetTexto(Campo::Edit3, "DESACTIVADO");
    }
    p.SetColor(Campo::Edit5, e.CintaMarcha ? clVerde : clRojo);
    p.SetColor(Campo::Edit6, e.Venturi ? clVerde : clRojo);
    if (e.CilindroSale) {
        p.SetTexto(Campo::Edit1, "SALIENDO");
    }
    if (e.CilindroEntra) {
        p.SetTexto(Campo::Edit1, "ENTRANDO");
    }
    p.SetTexto(Campo::Edit6, e.Venturi ? "ACTIVADO" : "DESACTIVADO");
    p.SetTexto(Campo::Edit5, e.CintaMarcha ? " EN MOVIMIENTO" : "PARADA");
    if (e.GiroIzquierda) {
        p.SetTexto(Campo::Edit3, "GIRO IZQUIERDA");
    }
    if (e.GiroDerecha) {
        p.SetTexto(Campo::Edit3, "GIRO DERECHA");
    }
    if (e.SensorA0) {
        p.SetTexto(Campo::Edit2, "A0 ACTIVADO");
    }
    if (e.SensorA1) {
        p.SetTexto(Campo::Edit2, "A1 ACTIVADO");
    }
    if (!e.SensorA0 && !e.SensorA1) {
        p.SetTexto(Campo::Edit2, "");
    }
    if (e.SensorB0) {
        p.SetTexto(Campo::Edit4, "B0 ACTIVADO");
    }
    if (e.SensorB1) {
        p.SetTexto(Campo::Edit4, "B1 ACTIVADO");
    }
    if (!e.SensorB0 && !e.SensorB1) {
        p.SetTexto(Campo::Edit4, "");
    }
    if (e.Marcha) {
        p.SetColor(Campo::Edit7, clVerde);
        p.SetTexto(Campo::Edit7, "marcha");
    }
    // The stop input is normally closed: the box turns red when it is off.
    if (!e.Paro) {
        p.SetColor(Campo::Edit7, clRojo);
        p.SetTexto(Campo::Edit7, "paro");
    }
}

} // namespace plcmon::synoptic
