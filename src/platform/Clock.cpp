/*
 * Cuts steady-clock milliseconds to a 32-bit tick, read through one shared instance.
 */
#include "platform/Clock.h"

#include <chrono>

namespace plcmon::platform {

std::uint32_t SteadyClock::Now() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // A count of 2^32 + 5 comes out as 5.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms)); // keeps the low 32 bits
}

Clock& SystemClock() {
    static SteadyClock clock;
    return clock;
}

} // namespace plcmon::platform
