// The simulated cycle: a fixed timeline of motion flags, one step per 100 ms.
#include "synoptic/Sinoptico.h"

namespace plcmon::synoptic {

// Simulates the station without a PLC: each call moves ContadorCiclo on one step and, at the
// listed steps, sets the flags that Timer1mover turns into movement. Step 112 clears the counter,
// so the next call plays step 1. Cylinder and arm changes are also marked as the cycle's, so
// Plegar can drop them when a poll finds the part at an end.
void TSinoptico::Timer2ciclo() {
    TEstadoProceso& e = m_estado;
    ++e.ContadorCiclo;
    switch (e.ContadorCiclo) {
    case 1:
        e.GiroDerecha = false;
        e.CilindroEntra = false;
        e.CilindroSale = true;
        m_cilindroDelCiclo = m_brazoDelCiclo = true;
        break;
    case 18:
        e.GiroDerecha = false;
        e.GiroIzquierda = true;
        m_brazoDelCiclo = true;
        break;
    case 20:
        e.Venturi = false;
        e.CintaMarcha = true;
        break;
    case 22:
        e.CilindroSale = false;
        e.CilindroEntra = true;
        m_cilindroDelCiclo = true;
        break;
    case 40:
        e.CintaMarcha = false;
        break;
    case 65:
        e.Venturi = true;
        e.CilindroEntra = false;
        m_cilindroDelCiclo = true;
        break;
    case 66:
        e.GiroIzquierda = false;
        e.GiroDerecha = true;
        m_brazoDelCiclo = true;
        break;
    case 110:
        e.PosCinta = 0;
        e.CintaMarcha = true;
        break;
    case 112:
        e.Venturi = false;
        e.ContadorCiclo = 0;
        break;
    default:
        break;
    }
}

void TSinoptico::cicloOn() {
    m_servicios.MessageBeep(1);
    m_servicios.SetTimer2(true);
}

// Flags and counter stay as they are, so cicloOn goes on from the step after the last one played.
void TSinoptico::cicloOff() {
    m_servicios.MessageBeep(1);
    m_servicios.SetTimer2(false);
}

} // namespace plcmon::synoptic
