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
        for (const auto& c : g.cambios) {
            if (c.ms < antes || c.ms > g.duracion) {
                std::abort(); // changes out of order or past the end: a replay would go back in time
            }
            antes = c.ms;
        }
    } catch (const plcmon::Exception&) {
        // refused with its file and line: that is the contract
    }
    return 0;
}
