/*
 * Packs the I/O image into bits and back, and writes a recording as value change dump text. The
 * writer remembers the last values and time it wrote, so after Cabecera each call returns just the
 * difference, and Fin closes with a last time. Cabecera must come first, since it declares the
 * wires and writes the values that later changes build on.
 */
#include "diagnostico/Vcd.h"

#include "diagnostico/VcdComun.h"

#include "link/Ordenes.h"

#include <string>

namespace plcmon::diagnostico {

using namespace vcd;

std::uint16_t Bits(const link::TImagenES& imagen) {
    std::uint16_t bits = 0;
    int i = 0;
    for (const auto& b : link::BitsES()) {
        if (imagen.*b.campo) {
            // The position in BitsES() is the bit number; Imagen walks the same table, so the two
            // are inverses.
            bits |= std::uint16_t(1u << i);
        }
        ++i;
    }
    return bits;
}

link::TImagenES Imagen(std::uint16_t bits) {
    link::TImagenES imagen;
    int i = 0;
    for (const auto& b : link::BitsES()) {
        imagen.*b.campo = (bits >> i & 1u) != 0;
        ++i;
    }
    return imagen;
}

// ---------------------------------------------------------------- writer

std::string TEscritorVcd::Cabecera(const std::string& fecha) const {
    std::string s = "$date\n   " + fecha + "\n$end\n$version\n   plcmon\n$end\n$timescale 1 ms $end\n";
    s += "$scope module plcmon $end\n";
    // The bound is inclusive because the poll wire follows the signals, at index kSondeo.
    for (int i = 0; i <= kSondeo; ++i) {
        s += "$var wire 1 ";
        s += Codigo(i);
        s += ' ';
        s += NombreWire(i);
        s += " $end\n";
    }
    s += "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n";
    for (int i = 0; i <= kSondeo; ++i) {
        const bool valor = i == kSondeo ? m_correcto : (m_bits >> i & 1u) != 0;
        s += valor ? '1' : '0';
        s += Codigo(i);
        s += '\n';
    }
    s += "$end\n";
    return s;
}

std::string TEscritorVcd::Sello(std::uint64_t ms) {
    // Changes at the same or an earlier time go under the stamp already written: after #500, a
    // change at 480 gets no new stamp. Time 0 needs none, as the header wrote #0.
    if (ms <= m_ultimo) {
        return {};
    }
    m_ultimo = ms;
    std::string sello(1, '#');
    sello += std::to_string(ms);
    sello += '\n';
    return sello;
}

std::string TEscritorVcd::Cambio(std::uint64_t ms, const link::TImagenES& imagen, bool correcto) {
    const std::uint16_t bits = Bits(imagen);
    // XOR leaves the wires that differ: from 0101 to 0110 it gives 0011, so wire 0 is written as 0
    // and wire 1 as 1.
    const std::uint16_t cambian = bits ^ m_bits;
    if (cambian == 0 && correcto == m_correcto) {
        return {};
    }
    std::string s = Sello(ms);
    for (int i = 0; i < kSenales; ++i) {
        if (cambian >> i & 1u) {
            s += (bits >> i & 1u) ? '1' : '0';
            s += Codigo(i);
            s += '\n';
        }
    }
    if (correcto != m_correcto) {
        s += correcto ? '1' : '0';
        s += Codigo(kSondeo);
        s += '\n';
    }
    m_bits = bits;
    m_correcto = correcto;
    return s;
}

std::string TEscritorVcd::SinSondeo(std::uint64_t ms) {
    // A run of failed polls writes the drop once. m_bits is left alone, so the next good poll is
    // compared with the values still held.
    if (!m_correcto) {
        return {};
    }
    m_correcto = false;
    std::string s = Sello(ms);
    s += '0';
    s += Codigo(kSondeo);
    s += '\n';
    return s;
}

std::string TEscritorVcd::Fin(std::uint64_t ms) {
    return Sello(ms);
}

// ---------------------------------------------------------------- reader

} // namespace plcmon::diagnostico
