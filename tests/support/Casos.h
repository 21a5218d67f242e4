#pragma once
// Values several test programs build the same way.
#include "link/ImagenES.h"
#include "platform/CommDriver.h"

#include <cstdint>

namespace plcmon::testsupport {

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
