#pragma once
// The time of day a person reads: events are stamped on the 32-bit
// millisecond tick, which means nothing to someone looking for "it failed
// at 10:42". Every window that shows a time uses these.
#include <cstdint>
#include <string>

namespace plcmon::diagnostico {

// Ms since the epoch now (the wall clock).
std::int64_t EpocaAhora();

// Ms since the epoch of the moment stamped `tick`, from the tick and the wall
// clock read together now; the tick wraps, so a moment a little after
// `tickAhora` is no wrap-around.
std::int64_t EpocaDeTick(std::uint32_t tick, std::uint32_t tickAhora, std::int64_t epocaAhora);

// "10:42:13.512": the local time of day of `msEpoca`, to the millisecond.
std::string HoraDelDia(std::int64_t msEpoca);

} // namespace plcmon::diagnostico
