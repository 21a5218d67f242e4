#pragma once
// The tick count behind GetTickCount: a 32-bit millisecond count that wraps
// from 2^32 - 1 to 0. Behind an interface so tests can start it just below
// the wrap and step it by hand.
#include <cstdint>

namespace plcmon::platform {

class Clock {
  public:
    virtual ~Clock() = default;
    virtual std::uint32_t Now() = 0; // ms, wraps at 2^32
};

// Milliseconds of the steady (monotonic) clock, that is since boot,
// truncated to 32 bits.
class SteadyClock : public Clock {
  public:
    std::uint32_t Now() override;
};

// A clock that moves only when told to.
class ManualClock : public Clock {
  public:
    explicit ManualClock(std::uint32_t start = 0) : m_now(start) {}
    std::uint32_t Now() override { return m_now; }
    void Set(std::uint32_t now) { m_now = now; }
    void Advance(std::uint32_t ms) { m_now += ms; } // wraps like the real count

  private:
    std::uint32_t m_now;
};

// The process-wide steady clock.
Clock& SystemClock();

} // namespace plcmon::platform
