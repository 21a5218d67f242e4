#pragma once
// Timing kept apart from the terminal calls: a point on the steady clock
// that a wait counts down to, and how long characters take on the line.
#include <algorithm>
#include <chrono>
#include <cstdint>

namespace plcmon::platform {

class Deadline {
  public:
    using Time = std::chrono::steady_clock::time_point;

    explicit Deadline(std::chrono::milliseconds span) : m_end(std::chrono::steady_clock::now() + span) {}
    static Deadline AfterMs(std::uint32_t ms) { return Deadline(std::chrono::milliseconds(ms)); }

    // What is left, in whole milliseconds for poll(): rounded up, so the last
    // poll does not end a fraction early and spin; 0 once it has passed;
    // never more than an hour.
    int RemainingMs() const {
        const auto left = m_end - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            return 0;
        }
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        return static_cast<int>(std::min<long long>(ms, 1000LL * 3600));
    }
    bool Passed() const { return std::chrono::steady_clock::now() >= m_end; }

  private:
    Time m_end;
};

// Milliseconds one character takes on the line: start bit, 8 data bits,
// parity and 2 stop bits at most.
inline double CharMs(std::uint32_t baudRate) {
    return baudRate > 0 ? 12000.0 / baudRate : 1.25;
}

// The line time of `count` characters, whole milliseconds rounded up.
inline int LineMs(std::uint32_t baudRate, int count) {
    return static_cast<int>(CharMs(baudRate) * count + 0.999);
}

} // namespace plcmon::platform
