#pragma once
// What the VCD writer and reader share: the wires' codes and names and the
// bound on times. Internal to the recordings.
#include "diagnostico/Vcd.h"
#include "link/Ordenes.h"

#include <cstdint>

namespace plcmon::diagnostico::vcd {

constexpr int kSenales = 13;
constexpr int kSondeo = kSenales; // index of the poll wire

constexpr std::uint64_t kMsMaximo = std::uint64_t(1) << 53; // far beyond any lesson

inline char Codigo(int indice) {
    return static_cast<char>('!' + indice);
}

inline const char* NombreWire(int indice) {
    return indice == kSondeo ? kWireSondeo : link::BitsES()[static_cast<std::size_t>(indice)].nombre;
}

} // namespace plcmon::diagnostico::vcd
