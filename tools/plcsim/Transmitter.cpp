/*
 * Paces queued replies against times the caller passes in; nothing here reads a clock or writes to
 * the line. Send gives each reply a start time, Due shows what part of the front reply may go now,
 * and Consume records what was really written. A reply leaves the queue with its last character,
 * so the front one has some left.
 */
#include "Transmitter.h"

#include <algorithm>

namespace plcmon::plcsim {

Micros CharacterTime(long baud) {
    if (baud <= 0) {
        return Micros{0};
    }
    // Rounds up so that the pace never beats the line: 11 bits at 9600 baud take 1145.8 us, which
    // gives 1146.
    return Micros{(11 * 1'000'000LL + baud - 1) / baud};
}

void Transmitter::Send(std::string bytes, Micros earliest) {
    if (bytes.empty()) {
        return;
    }
    Micros start = earliest;
    if (!m_queue.empty()) {
        const Chunk& last = m_queue.back();
        const auto count = static_cast<Micros::rep>(last.bytes.size());
        // The last reply's slot covers all its bytes, whether or not they were sent on time.
        start = std::max(start, last.start + m_perChar * count);
    }
    m_queue.push_back(Chunk{std::move(bytes), start});
}

std::string_view Transmitter::Due(Micros now) const {
    if (m_queue.empty()) {
        return {};
    }
    const Chunk& c = m_queue.front();
    if (now < c.start) {
        return {};
    }
    std::size_t upTo = c.bytes.size();
    if (m_perChar > Micros{0}) {
        // Character i goes out at start + i * perChar.
        const auto due = static_cast<std::size_t>((now - c.start) / m_perChar) + 1;
        upTo = std::min(upTo, due);
    }
    if (upTo <= c.sent) {
        return {};
    }
    // The view points into the queued chunk, so use it before Consume, which may drop that chunk.
    return std::string_view(c.bytes).substr(c.sent, upTo - c.sent);
}

void Transmitter::Consume(std::size_t n) {
    if (m_queue.empty()) {
        return;
    }
    Chunk& c = m_queue.front();
    c.sent = std::min(c.bytes.size(), c.sent + n);
    if (c.sent == c.bytes.size()) {
        m_queue.pop_front();
        ++m_completed;
    }
}

std::optional<Micros> Transmitter::NextDue() const {
    if (m_queue.empty()) {
        return std::nullopt;
    }
    const Chunk& c = m_queue.front();
    return c.start + m_perChar * static_cast<Micros::rep>(c.sent);
}

std::size_t Transmitter::Pending() const {
    std::size_t n = 0;
    for (const Chunk& c : m_queue) {
        n += c.bytes.size() - c.sent;
    }
    return n;
}

} // namespace plcmon::plcsim
