// The recording reader on any bytes: a file either reads or is refused with
// an Exception; no crash, no hang, and what it reads is within its duration.
#include "diagnostico/Vcd.h"
#include "platform/Exception.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream entrada(std::string(reinterpret_cast<const char*>(data), size));
    try {
        const plcmon::diagnostico::TGrabacion g = plcmon::diagnostico::LeerVcd(entrada, "fuzz.vcd");
        std::uint64_t antes = 0;
        for (std::size_t i = 0; i < g.cambios.size(); ++i) {
            const auto& c = g.cambios[i];
            if ((i > 0 && c.ms <= antes) || c.ms > g.duracion) {
                std::abort(); // changes out of order or past the end: a replay would go back in time
            }
            if (i > 0 && c.imagen == g.cambios[i - 1].imagen && c.correcto == g.cambios[i - 1].correcto) {
                std::abort(); // a change that changes nothing
            }
            antes = c.ms;
        }
        if (!g.cambios.empty() && g.cambios.front().ms != 0) {
            std::abort(); // the values at the start are the first change
        }
    } catch (const plcmon::Exception&) {
        // refused with its file and line: that is the contract
    }
    return 0;
}
