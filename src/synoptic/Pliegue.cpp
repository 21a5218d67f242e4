// The fold of one poll into the process state.
#include "synoptic/Sinoptico.h"

namespace plcmon::synoptic {

namespace {

// The end a pair of sensors puts its part at: the one that is on, unless
// both are (nothing to believe) or the part was already leaving it.
TSinoptico::Extremo ExtremoVisto(bool sensorInicio, bool sensorFin, bool dejabaInicio, bool dejabaFin) {
    if (sensorInicio == sensorFin) {
        return TSinoptico::Extremo::Ninguno;
    }
    if (sensorInicio) {
        return dejabaInicio ? TSinoptico::Extremo::Ninguno : TSinoptico::Extremo::Inicio;
    }
    return dejabaFin ? TSinoptico::Extremo::Ninguno : TSinoptico::Extremo::Fin;
}

} // namespace

void TSinoptico::Plegar(const link::TImagenES& imagen) {
    TEstadoProceso& e = m_estado;
    // An end sensor that is on means the part is there, though the picture,
    // stepping once a tick, may not have got there yet (a real line polls
    // slower than the station moves, and the PLC turns the motion round the
    // moment the sensor comes). The next tick takes it there; the flags
    // below stay as the fold sets them.
    // A part leaves an end only once the picture has been there: a reversal
    // seen before its end sensor (the PLC turned the motion round between
    // the two reads of a poll) still means the station got to that end.
    // Several polls may be folded before one tick: an end seen by one of
    // them stays for the tick unless a later one sees the other end.
    // What the built-in cycle set never counts once polling has started:
    // only a motion the PLC drove can be leaving an end, and a part the PLC
    // reports at an end stops there (the cycle's flags that drive it on are
    // dropped; the PLC's outputs below set them again if it wants).
    const Extremo cilindro =
        ExtremoVisto(imagen.EntradaA0, imagen.EntradaA1,
                     !m_cilindroDelCiclo && e.CilindroSale && m_ultimoCilindro == Extremo::Inicio,
                     !m_cilindroDelCiclo && e.CilindroEntra && m_ultimoCilindro == Extremo::Fin);
    const Extremo brazo = ExtremoVisto(imagen.EntradaB1, imagen.EntradaB0,
                                       !m_brazoDelCiclo && e.GiroDerecha && m_ultimoBrazo == Extremo::Inicio,
                                       !m_brazoDelCiclo && e.GiroIzquierda && m_ultimoBrazo == Extremo::Fin);
    if (cilindro != Extremo::Ninguno) {
        m_extremoCilindro = cilindro;
        if (m_cilindroDelCiclo) {
            e.CilindroSale = e.CilindroEntra = false;
            m_cilindroDelCiclo = false;
        }
    }
    if (brazo != Extremo::Ninguno) {
        m_extremoBrazo = brazo;
        if (m_brazoDelCiclo) {
            e.GiroDerecha = e.GiroIzquierda = false;
            m_brazoDelCiclo = false;
        }
    }
    // A motion output of the part makes its flags the PLC's.
    if (imagen.SalidaCilindroSale || imagen.SalidaCilindroEntra) {
        m_cilindroDelCiclo = false;
    }
    if (imagen.SalidaGiroIzquierda || imagen.SalidaGiroDerecha) {
        m_brazoDelCiclo = false;
    }

    // The order matters: an end sensor clears its flag first, so the output
    // that drives towards that end, seen later, wins. The four cylinder and
    // arm flags latch; the conveyor and vacuum copy their outputs.
    e.Marcha = imagen.EntradaMarcha;
    e.Paro = imagen.EntradaParo;
    e.SensorA0 = imagen.EntradaA0;
    if (e.SensorA0) {
        e.CilindroEntra = false;
    }
    e.SensorA1 = imagen.EntradaA1;
    if (e.SensorA1) {
        e.CilindroSale = false;
    }
    e.SensorB0 = imagen.EntradaB0;
    if (e.SensorB0) {
        e.GiroDerecha = false;
    }
    e.SensorB1 = imagen.EntradaB1;
    if (e.SensorB1) {
        e.GiroIzquierda = false;
    }
    if (imagen.EntradaFinalCarrera) {
        e.PosCinta = 0;
    }
    if (imagen.SalidaCilindroSale) {
        e.CilindroSale = true;
        e.CilindroEntra = false;
    }
    if (imagen.SalidaCilindroEntra) {
        e.CilindroEntra = true;
        e.CilindroSale = false;
    }
    if (imagen.SalidaGiroIzquierda) {
        e.GiroIzquierda = true;
        e.GiroDerecha = false;
    }
    if (imagen.SalidaGiroDerecha) {
        e.GiroDerecha = true;
        e.GiroIzquierda = false;
    }
    e.CintaMarcha = imagen.SalidaCinta;
    e.Venturi = imagen.SalidaVenturi;
}

} // namespace plcmon::synoptic
