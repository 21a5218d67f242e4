#pragma once
// The signals of one I/O poll: input word 000 bits 00-06, output word 100 bits 00-05.

namespace plcmon::link {

struct TImagenES {
    bool EntradaMarcha = false;       // 000.00 start push-button
    bool EntradaParo = false;         // 000.01 stop push-button
    bool EntradaA0 = false;           // 000.02 cylinder retracted
    bool EntradaA1 = false;           // 000.03 cylinder extended
    bool EntradaB0 = false;           // 000.04 arm right end
    bool EntradaB1 = false;           // 000.05 arm left end
    bool EntradaFinalCarrera = false; // 000.06 limit switch at the pick-up place
    bool SalidaCilindroSale = false;  // 100.00
    bool SalidaCilindroEntra = false; // 100.01
    bool SalidaGiroIzquierda = false; // 100.02
    bool SalidaGiroDerecha = false;   // 100.03
    bool SalidaCinta = false;         // 100.04
    bool SalidaVenturi = false;       // 100.05

    bool operator==(const TImagenES&) const = default;
};

} // namespace plcmon::link
