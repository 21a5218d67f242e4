#pragma once
// A pseudo-terminal pair for tests: the code under test opens the slave
// (through the port map), the test plays the far end on the master.
//
// Both ends are raw (a new slave is cooked: ICRNL would turn "\r" into
// "\n", ECHO would send everything back). The master is non-blocking. The
// helper keeps a descriptor of its own on the slave (SlaveFd) so the pair
// lives on between opens by the code under test and the test can look at
// the slave's settings; CloseSlave() drops it.
#include <chrono>
#include <string>
#include <string_view>

namespace plcmon::testsupport {

class Pty {
  public:
    Pty(); // raises std::runtime_error when no pty can be had
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const std::string& SlavePath() const { return m_slavePath; }
    int MasterFd() const { return m_master; } // -1 once closed
    int SlaveFd() const { return m_slave; }   // -1 once closed

    // Writes all of `data` to the master (waiting with poll while the
    // buffer is full, up to `deadline`); false on failure or time-out.
    bool WriteMaster(std::string_view data,
                     std::chrono::milliseconds deadline = std::chrono::milliseconds(2000));

    // Reads from the master until `count` bytes have come or `deadline`
    // passes; returns what came (maybe less).
    std::string ReadMaster(std::size_t count, std::chrono::milliseconds deadline);

    // Reads from the master up to and including `terminator`, or what came
    // before `deadline`.
    std::string ReadMasterUntil(char terminator, std::chrono::milliseconds deadline);

    // Everything the master holds right now (no waiting).
    std::string DrainMaster();

    // The far end goes away: the slave sees a hang-up.
    void CloseMaster();
    // Drops the helper's own slave descriptor.
    void CloseSlave();

  private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
};

} // namespace plcmon::testsupport
