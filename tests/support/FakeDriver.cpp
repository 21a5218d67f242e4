/*
 * Simulates a serial driver on a 64-bit millisecond clock that moves only when told to. Replies,
 * whether delivered directly or set off by a matching write, wait in a time-sorted event list;
 * whenever the clock moves or something is scheduled, those due pass to the receive queue that
 * ReadComm empties. Written bytes sit in a transmit queue until their drain time. WaitComm is
 * where code under test makes time pass, by jumping to the next event or its own limit.
 */
#include "support/FakeDriver.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace plcmon::testsupport {

using platform::Espera;

// The drain and last-reply times go back to 0 with the clock: left over from a later clock, they
// would hold back output and in-order replies. Rules and bytes already received stay.
void FakeDriver::SetTick(std::uint32_t tick) {
    m_now = tick;
    m_events.clear();
    m_drainAt = 0;
    m_lastReplyAt = 0;
}

void FakeDriver::Advance(std::uint32_t ms) {
    // The sum is made in 64 bits, so passing 2^32 keeps events in order: 20 ms on from 2^32 - 10,
    // m_now is 2^32 + 10 while Now() gives 10.
    MoveTo(m_now + ms);
}

void FakeDriver::Deliver(std::string bytes, std::uint32_t afterMs) {
    Schedule(m_now + afterMs, std::move(bytes));
}

void FakeDriver::OnWrite(std::string frame, std::string reply, std::uint32_t delayMs, int times) {
    m_rules.push_back(Rule{std::move(frame), std::move(reply), delayMs, times});
}

std::vector<FakeDriver::Record> FakeDriver::Records(Call call) const {
    std::vector<Record> out;
    std::copy_if(m_records.begin(), m_records.end(), std::back_inserter(out),
                 [call](const Record& r) { return r.call == call; });
    return out;
}

std::vector<FakeDriver::Call> FakeDriver::Sequence(std::initializer_list<Call> only) const {
    std::vector<Call> out;
    for (const Record& r : m_records) {
        if (std::find(only.begin(), only.end(), r.call) != only.end()) {
            out.push_back(r.call);
        }
    }
    return out;
}

int FakeDriver::OpenComm(const std::string& name, std::uint16_t inQueue, std::uint16_t outQueue) {
    // Failed opens are recorded too, with their result, but leave the open flag and count alone.
    Log(Call::OpenComm, m_openResult, name);
    m_inQueueSize = inQueue;
    m_outQueueSize = outQueue;
    if (m_openResult >= 0) {
        m_open = true;
        ++m_openCount;
    }
    return m_openResult;
}

int FakeDriver::SetCommState(const platform::DCB& dcb) {
    Log(Call::SetCommState, m_commStateResult);
    m_dcb = dcb;
    return m_commStateResult;
}

int FakeDriver::WriteComm(int /*id*/, const char* data, int count) {
    // With a limit of 4, a write of 10 bytes accepts 4; a negative limit accepts them all.
    const int accepted = m_writeLimit >= 0 ? std::min(count, m_writeLimit) : count;
    std::string chunk(data, static_cast<std::size_t>(std::max(accepted, 0)));
    // The record pairs the count asked for with the bytes accepted, so a short write shows as a
    // difference between the two.
    Log(Call::WriteComm, count, chunk);
    m_written += chunk;
    m_pendingOut += chunk;
    // Each write restarts the drain for the whole queue: with 50 ms, writes at 0 and 30 leave
    // together at 80.
    m_drainAt = m_now + m_drainMs;
    DeliverDue(); // a drain time of 0 empties the queue at once
    // A short write sets off no rule, since the peer has not had the whole frame.
    if (accepted == count) {
        for (Rule& rule : m_rules) {
            // A rule at 0 is used up and lets a later rule for the same frame answer; a negative
            // count is never lowered.
            if (rule.times != 0 && rule.frame == chunk) {
                if (rule.times > 0) {
                    --rule.times;
                }
                // A peer that answers in order starts on a request once
                // it has answered the one before.
                const std::uint64_t desde = m_inOrder ? std::max(m_now, m_lastReplyAt) : m_now;
                m_lastReplyAt = desde + rule.delayMs;
                Schedule(m_lastReplyAt, rule.reply);
                break;
            }
        }
    }
    return accepted;
}

int FakeDriver::ReadComm(int /*id*/, char* buffer, int count) {
    // Bytes already received stay queued when a read fails, and a set error code takes precedence
    // over the hang-up's -1.
    if (m_hungUp || m_readError != 0) {
        Log(Call::ReadComm, count);
        return m_readError != 0 ? m_readError : -1;
    }
    const int n = std::min<int>(count, static_cast<int>(m_in.size()));
    std::copy_n(m_in.begin(), n, buffer);
    m_in.erase(m_in.begin(), m_in.begin() + n);
    Log(Call::ReadComm, count, std::string(buffer, static_cast<std::size_t>(n)));
    return n;
}

int FakeDriver::GetCommError(int /*id*/, platform::COMSTAT* stat) {
    Log(Call::GetCommError);
    stat->cbInQue = static_cast<std::uint16_t>(m_in.size());
    stat->cbOutQue = static_cast<std::uint16_t>(OutQueue());
    return 0;
}

int FakeDriver::FlushComm(int /*id*/, int queue) {
    Log(Call::FlushComm, queue);
    // Queue 0 is transmit, any other receive. Replies still scheduled are not flushed and arrive
    // later.
    if (queue == 0) {
        m_pendingOut.clear();
    } else {
        m_in.clear();
    }
    return 0;
}

int FakeDriver::CloseComm(int /*id*/) {
    Log(Call::CloseComm);
    m_open = false;
    return 0;
}

bool FakeDriver::QuitPending() {
    Log(Call::QuitPending);
    return m_quit;
}

void FakeDriver::WaitComm(int /*id*/, Espera what, int count, std::uint32_t ms) {
    // Logged before the clock moves, so the record's tick is the start of the wait.
    Log(Call::WaitComm, count, {}, ms);
    const std::uint64_t limit = m_now + ms;
    const bool ready =
        what == Espera::Entrada ? m_in.size() >= static_cast<std::size_t>(count) : OutQueue() == 0;
    if (m_quit || ready) {
        // The caller should have noticed itself; a loop that keeps asking is a
        // spin the real driver would burn CPU on.
        if (++m_idleWaits > 100000) {
            std::fprintf(stderr, "FakeDriver: WaitComm called in a loop without anything to wait for\n");
            std::abort();
        }
        return;
    }
    // Only an unbroken run of pointless waits counts towards the abort.
    m_idleWaits = 0;
    std::uint64_t next = limit;
    // The wait ends at the next event even if that brings fewer than `count` bytes, so callers
    // must check the queue and wait again. After a hang-up no event cuts it short and it runs to
    // its limit.
    if (what == Espera::Entrada) {
        if (!m_hungUp && !m_events.empty()) {
            next = std::min(next, m_events.front().at);
        }
    } else if (!m_stuck) {
        next = std::min(next, m_drainAt);
    }
    // The drain time may already be past, as when a stuck queue is released; the clock then stays
    // put and MoveTo just empties the queue.
    MoveTo(std::max(next, m_now));
}

void FakeDriver::Log(Call call, int arg, std::string data, std::uint32_t ms) {
    m_records.push_back(Record{call, Now(), arg, std::move(data), ms});
}

void FakeDriver::MoveTo(std::uint64_t at) {
    m_now = std::max(m_now, at);
    DeliverDue();
}

void FakeDriver::DeliverDue() {
    while (!m_events.empty() && m_events.front().at <= m_now) {
        m_in.insert(m_in.end(), m_events.front().bytes.begin(), m_events.front().bytes.end());
        m_events.erase(m_events.begin());
    }
    if (!m_stuck && m_drainAt <= m_now) {
        m_pendingOut.clear();
    }
}

void FakeDriver::Schedule(std::uint64_t at, std::string bytes) {
    // upper_bound places a new event behind those of equal time, so replies due together keep the
    // order they were scheduled in.
    auto pos = std::upper_bound(m_events.begin(), m_events.end(), at,
                                [](std::uint64_t t, const Event& e) { return t < e.at; });
    m_events.insert(pos, Event{at, std::move(bytes)});
    DeliverDue();
}

std::size_t FakeDriver::OutQueue() const {
    return m_pendingOut.size();
}

} // namespace plcmon::testsupport
