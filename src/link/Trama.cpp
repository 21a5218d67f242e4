#include "link/Trama.h"

namespace plcmon::link {

std::uint8_t Fcs(std::string_view texto) {
    std::uint8_t fcs = 0;
    for (char c : texto) {
        fcs ^= static_cast<std::uint8_t>(c);
    }
    return fcs;
}

std::string FormarTrama(std::string_view texto) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const std::uint8_t fcs = Fcs(texto);
    std::string trama(texto);
    trama += kHex[fcs >> 4];
    trama += kHex[fcs & 0x0F];
    trama += "*\r";
    return trama;
}

} // namespace plcmon::link
