#pragma once
// An in-memory communications driver for tests: a clock the test controls,
// a scripted peer, a record of every call, and injected faults. Nothing in
// it sleeps: WaitComm moves the clock to the next thing that can happen.
#include "platform/CommDriver.h"

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

namespace plcmon::testsupport {

class FakeDriver : public platform::CommDriver {
  public:
    enum class Call {
        OpenComm,
        SetCommState,
        WriteComm,
        ReadComm,
        GetCommError,
        FlushComm,
        CloseComm,
        WaitComm,
        QuitPending
    };

    struct Record {
        Call call;
        std::uint32_t tick;   // clock when the call was made
        int arg = 0;          // queue (flush), count (read, write, wait), result (open)
        std::string data;     // bytes written or read, the name opened
        std::uint32_t ms = 0; // the wait's limit
    };

    FakeDriver() = default;

    // --- clock ---
    // Sets the clock (e.g. just below 2^32); drops what was scheduled, so
    // call it before scripting the peer.
    void SetTick(std::uint32_t tick);
    void Advance(std::uint32_t ms); // delivers what falls due on the way
    std::uint32_t Now() const { return static_cast<std::uint32_t>(m_now); }

    // --- peer ---
    // Puts `bytes` in the receive queue `afterMs` from now.
    void Deliver(std::string bytes, std::uint32_t afterMs = 0);
    // Whenever a WriteComm carries exactly `frame`, schedules `reply` to
    // arrive `delayMs` after it. A rule answers `times` writes (-1: every
    // one); the first rule with answers left wins.
    void OnWrite(std::string frame, std::string reply, std::uint32_t delayMs = 0, int times = -1);
    // Answers as a real PLC does, one request after the other: a reply's
    // delay counts from the request or from the reply before, whichever is
    // later, so a late reply holds back those behind it.
    void SetInOrder(bool inOrder) { m_inOrder = inOrder; }

    // --- faults and results ---
    void SetOpenResult(int result) { m_openResult = result; }
    void SetCommStateResult(int result) { m_commStateResult = result; }
    void SetWriteLimit(int maxPerCall) { m_writeLimit = maxPerCall; } // short writes; -1 none
    void SetReadError(int code) { m_readError = code; }               // 0: none
    void HangUp() { m_hungUp = true; }                                // reads fail from now on
    void SetDrainMs(std::uint32_t ms) { m_drainMs = ms; }             // written bytes leave after ms
    void SetStuckTransmit(bool stuck) { m_stuck = stuck; }            // transmit queue never drains
    void SetQuit(bool quit) { m_quit = quit; }
    void SetLastError(std::string text) { m_lastError = std::move(text); }

    // --- what happened ---
    const std::vector<Record>& Records() const { return m_records; }
    std::vector<Record> Records(Call call) const;
    std::vector<Call> Sequence(std::initializer_list<Call> only) const; // calls of these kinds, in order
    void ClearRecords() { m_records.clear(); }
    const std::string& Written() const { return m_written; } // every byte accepted, in order
    std::string InQueue() const { return std::string(m_in.begin(), m_in.end()); }
    const platform::DCB& LastDcb() const { return m_dcb; }
    bool IsOpen() const { return m_open; }
    int OpenCount() const { return m_openCount; }

    // --- CommDriver ---
    int OpenComm(const std::string& name, std::uint16_t inQueue, std::uint16_t outQueue) override;
    int SetCommState(const platform::DCB& dcb) override;
    int WriteComm(int id, const char* data, int count) override;
    int ReadComm(int id, char* buffer, int count) override;
    int GetCommError(int id, platform::COMSTAT* stat) override;
    int FlushComm(int id, int queue) override;
    int CloseComm(int id) override;
    std::uint32_t GetTickCount() override { return Now(); }
    bool QuitPending() override;
    void WaitComm(int id, platform::Espera what, int count, std::uint32_t ms) override;
    std::string LastError() const override { return m_lastError; }

    std::uint16_t LastInQueueSize() const { return m_inQueueSize; }
    std::uint16_t LastOutQueueSize() const { return m_outQueueSize; }

  private:
    struct Event {
        std::uint64_t at;
        std::string bytes;
    };
    struct Rule {
        std::string frame, reply;
        std::uint32_t delayMs;
        int times;
    };

    void Log(Call call, int arg = 0, std::string data = {}, std::uint32_t ms = 0);
    void MoveTo(std::uint64_t at);
    void DeliverDue();
    void Schedule(std::uint64_t at, std::string bytes);
    std::size_t OutQueue() const;

    std::uint64_t m_now = 0;     // 64 bits inside; the tick is its low 32
    std::vector<Event> m_events; // sorted by time, stable for equal times
    std::vector<Rule> m_rules;
    bool m_inOrder = false;
    std::uint64_t m_lastReplyAt = 0;
    std::deque<char> m_in;
    std::string m_pendingOut; // written, not yet "sent"
    std::uint64_t m_drainAt = 0;
    std::string m_written;
    std::vector<Record> m_records;
    platform::DCB m_dcb{};
    int m_openResult = 1;
    int m_commStateResult = 0;
    int m_writeLimit = -1;
    int m_readError = 0;
    bool m_hungUp = false;
    std::uint32_t m_drainMs = 0;
    bool m_stuck = false;
    bool m_quit = false;
    bool m_open = false;
    int m_openCount = 0;
    int m_idleWaits = 0;
    std::uint16_t m_inQueueSize = 0, m_outQueueSize = 0;
    std::string m_lastError;
};

} // namespace plcmon::testsupport
