/*
 * Paces bursts of characters in a queue by timestamps alone, with the caller supplying the current
 * time. Send fixes each burst's start, Due shows what has crossed of the front one, and Consume
 * moves past it, so the next burst shows only once the front one is used up.
 */
#include "Line.h"

#include <algorithm>

namespace plcmon::plcsim {

Micros LineTime(long baud, std::size_t count) {
    if (baud <= 0) {
        return Micros{0};
    }
    // At 9600 baud one character takes (11,000,000 + 9599) / 9600 = 1146 microseconds.
    const auto bits = static_cast<long long>(count) * kBitsPerCharacter * 1'000'000LL;
    return Micros{(bits + baud - 1) / baud};
}

void Line::Send(std::string bytes, Micros earliest) {
    if (bytes.empty()) {
        return;
    }
    Micros start = earliest;
    if (!m_queue.empty()) {
        const Chunk& last = m_queue.back();
        start = std::max(start, last.start + LineTime(m_baud, last.bytes.size()));
    }
    m_queue.push_back(Chunk{std::move(bytes), start});
}

std::string_view Line::Due(Micros now) const {
    if (m_queue.empty()) {
        return {};
    }
    const Chunk& c = m_queue.front();
    std::size_t upTo = c.taken;
    while (upTo < c.bytes.size() && Arrival(c, upTo) <= now) {
        ++upTo;
    }
    // The view points into the queued chunk, so it must be used before Consume drops that chunk.
    return std::string_view(c.bytes).substr(c.taken, upTo - c.taken);
}

void Line::Consume(std::size_t n) {
    if (m_queue.empty()) {
        return;
    }
    Chunk& c = m_queue.front();
    c.taken = std::min(c.bytes.size(), c.taken + n);
    if (c.taken == c.bytes.size()) {
        m_queue.pop_front();
        ++m_completed;
    }
}

std::optional<Micros> Line::NextDue() const {
    if (m_queue.empty()) {
        return std::nullopt;
    }
    const Chunk& c = m_queue.front();
    return Arrival(c, c.taken);
}

std::size_t Line::Pending() const {
    std::size_t n = 0;
    for (const Chunk& c : m_queue) {
        n += c.bytes.size() - c.taken;
    }
    return n;
}

} // namespace plcmon::plcsim
