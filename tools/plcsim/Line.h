#pragma once
// One direction of an RS-232 line. A character is there at the far end once
// its last bit has crossed, and characters follow one another at the line
// rate; each burst starts no sooner than it is given and never overlaps the
// one before. The same queue paces the requests coming in and the replies
// going out.
#include "Station.h"

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace plcmon::plcsim {

// Bits a character takes on the line: start, 7 data, parity, 2 stop (7E2).
constexpr long kBitsPerCharacter = 11;

// Time of `count` characters at `baud`, rounded up to the microsecond.
// Computed for the whole count, so long runs do not gather rounding errors.
// 0 baud means an instant line.
Micros LineTime(long baud, std::size_t count = 1);

class Line {
  public:
    explicit Line(long baud = 0) : m_baud(baud) {}

    // Queues `bytes` to start crossing at `earliest`, or when everything queued
    // before has crossed, whichever is later.
    void Send(std::string bytes, Micros earliest);

    // The characters of the oldest burst that have crossed by `now`.
    std::string_view Due(Micros now) const;
    // `n` characters of what Due gave were taken.
    void Consume(std::size_t n);

    // When the next character will have crossed; nothing when the queue is empty.
    std::optional<Micros> NextDue() const;
    bool Empty() const { return m_queue.empty(); }
    // Characters still queued.
    std::size_t Pending() const;
    // Bursts taken to their last character.
    int Completed() const { return m_completed; }
    // Forgets everything queued.
    void Clear() { m_queue.clear(); }

  private:
    struct Chunk {
        std::string bytes;
        Micros start;
        std::size_t taken = 0;
    };
    // When character `i` (from 0) of `c` has crossed.
    Micros Arrival(const Chunk& c, std::size_t i) const { return c.start + LineTime(m_baud, i + 1); }

    long m_baud;
    std::deque<Chunk> m_queue;
    int m_completed = 0;
};

} // namespace plcmon::plcsim
