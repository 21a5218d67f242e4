#pragma once
// Values several test programs build the same way.
#include "link/ImagenES.h"
#include "platform/CommDriver.h"
#include "platform/Exception.h"

#include <cstdint>
#include <string>

namespace plcmon::testsupport {

// Runs `f` and returns the message it raised, or "" when it raised nothing.
template <typename F> std::string Mensaje(F&& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return {};
}

// A device control block as the serial component fills it; the station's
// line (9600 7E2) unless told otherwise.
inline platform::DCB MakeDcb(int id, std::uint16_t baud = 9600, std::uint8_t bits = 7,
                             std::uint8_t parity = platform::EVENPARITY,
                             std::uint8_t stop = platform::TWOSTOPBITS) {
    platform::DCB dcb;
    dcb.Id = static_cast<std::uint8_t>(id);
    dcb.BaudRate = baud;
    dcb.ByteSize = bits;
    dcb.Parity = parity;
    dcb.StopBits = stop;
    dcb.Flags = platform::fBinary;
    return dcb;
}

// The station's PLC answering `peticion` (a frame up to its carriage
// return) with the worked examples: input word 8025, output word 0030 (and
// 0000 for word 001); a mode change is acknowledged. Anything else: no
// answer ("").
inline std::string RespuestaEjemplo(const std::string& peticion) {
    if (peticion.starts_with("@00RR00000002")) { // the two-word check of the step: words 000-001
        return "@00RR00802500004F*\r";
    }
    if (peticion.starts_with("@00RR0000")) {
        return "@00RR0080254F*\r";
    }
    if (peticion.starts_with("@00RR0100")) {
        return "@00RR00003043*\r";
    }
    if (peticion.starts_with("@00SC")) {
        return "@00SC0050*\r";
    }
    return {};
}

// What the worked example replies decode to: input word 8025, output word 0030.
inline link::TImagenES ImagenEjemplo() {
    link::TImagenES e;
    e.EntradaMarcha = true;
    e.EntradaA0 = true;
    e.EntradaB1 = true;
    e.SalidaCinta = true;
    e.SalidaVenturi = true;
    return e;
}

} // namespace plcmon::testsupport
