#pragma once
// The send queue of the line: each reply waits for the reply delay, then its
// characters go out no faster than the line rate allows.
#include "Station.h"

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace plcmon::plcsim {

// Time of one character on the line: start bit, 7 or 8 data bits, parity and
// stop bits make 11 bits at most. 0 baud means no pacing.
Micros CharacterTime(long baud);

class Transmitter {
  public:
    explicit Transmitter(Micros perCharacter = Micros{0}) : m_perChar(perCharacter) {}

    // Queues `bytes` to go out after everything queued before, not before `earliest`.
    void Send(std::string bytes, Micros earliest);

    // The characters of the oldest reply whose time has come by `now`.
    std::string_view Due(Micros now) const;
    // `n` characters of what Due gave were written.
    void Consume(std::size_t n);

    // When the next character falls due; nothing when the queue is empty.
    std::optional<Micros> NextDue() const;
    bool Empty() const { return m_queue.empty(); }
    // Bytes still queued.
    std::size_t Pending() const;
    // Replies sent to their last character.
    int Completed() const { return m_completed; }

  private:
    struct Chunk {
        std::string bytes;
        Micros start;
        std::size_t sent = 0;
    };
    Micros m_perChar;
    std::deque<Chunk> m_queue;
    int m_completed = 0;
};

} // namespace plcmon::plcsim
