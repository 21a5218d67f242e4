/*
 * Converts between the wrapping 32-bit tick, milliseconds since the epoch and local time text,
 * keeping no state between calls.
 */
#include "diagnostico/Hora.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace plcmon::diagnostico {

std::int64_t EpocaAhora() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t EpocaDeTick(std::uint32_t tick, std::uint32_t tickAhora, std::int64_t epocaAhora) {
    // The unsigned difference read as signed: tick 0xFFFFFFF0 against tickAhora 0x10 gives -32 ms,
    // across the wrap.
    return epocaAhora + static_cast<std::int32_t>(tick - tickAhora);
}

std::string HoraDelDia(std::int64_t msEpoca) {
    std::int64_t s = msEpoca / 1000;
    int ms = static_cast<int>(msEpoca % 1000);
    // Division truncates toward zero: -1 gives second 0 and -1 ms, turned here into second -1 and
    // 999 ms.
    if (ms < 0) {
        ms += 1000;
        --s;
    }
    const auto t = static_cast<std::time_t>(s);
    std::tm hora{};
    if (::localtime_r(&t, &hora) == nullptr) {
        return "--:--:--.---";
    }
    char texto[16];
    std::snprintf(texto, sizeof texto, "%02d:%02d:%02d.%03d", hora.tm_hour, hora.tm_min, hora.tm_sec, ms);
    return texto;
}

} // namespace plcmon::diagnostico
