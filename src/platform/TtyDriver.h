#pragma once
// The communications driver over Linux ttys (termios). See design.md, "The
// platform stand-ins", for the mapping of each old call.
//
// Ids are small integers (the index of an entry of this driver's table),
// never file descriptors, and fit the DCB's one-byte Id. A port is held
// exclusively: TIOCEXCL, a non-blocking flock, and a process-wide table of
// the devices this process holds (root is not stopped by TIOCEXCL). The
// device's settings are saved at open and put back at close.
//
// Waits sleep in poll() on the device and on the quit pipe; they use the
// steady clock for their own time limit, whatever Clock GetTickCount reads.
#include "platform/Clock.h"
#include "platform/CommDriver.h"
#include "platform/PortMap.h"
#include "platform/Termios2.h"

#include <cstdint>
#include <string>
#include <vector>

namespace plcmon::platform {

using LineSettings = kernel::LineSettings;

class TtyDriver : public CommDriver {
  public:
    explicit TtyDriver(Clock& clock = SystemClock());
    ~TtyDriver() override; // closes what is still open
    TtyDriver(const TtyDriver&) = delete;
    TtyDriver& operator=(const TtyDriver&) = delete;

    PortMap& Ports() { return m_ports; }
    const PortMap& Ports() const { return m_ports; }
    void SetPortPath(std::string_view name, std::string path) { m_ports.SetPortPath(name, std::move(path)); }

    void SetClock(Clock& clock) { m_clock = &clock; }

    int OpenComm(const std::string& name, std::uint16_t inQueue, std::uint16_t outQueue) override;
    int SetCommState(const DCB& dcb) override;
    int WriteComm(int id, const char* data, int count) override;
    int ReadComm(int id, char* buffer, int count) override;
    int GetCommError(int id, COMSTAT* stat) override;
    int FlushComm(int id, int queue) override;
    int CloseComm(int id) override;
    std::uint32_t GetTickCount() override { return m_clock->Now(); }
    bool QuitPending() override;
    void WaitComm(int id, Espera what, int count, std::uint32_t ms) override;
    std::string LastError() const override { return m_lastError; }

    // The line as the device holds it now (speed, data bits, parity, stop
    // bits), for tests and diagnostics. 0, or a negative code.
    int LeerAjustes(int id, LineSettings* out);

    // The device path behind an open id ("" when the id is not open).
    std::string DevicePath(int id) const;

  private:
    struct Slot {
        int fd = -1; // -1: the entry is free
        std::string path;
        std::uint64_t device = 0;   // st_rdev
        kernel::KTermios saved;     // the settings found at open, put back at close
        std::uint32_t baudRate = 0; // for the length of a character
        bool hungUp = false;        // the line hung up (read 0 / EIO / POLLHUP)
    };
    Slot* Find(int id);
    const Slot* Find(int id) const;
    int Fail(int result, const std::string& what, int err);
    int Fail(int result, const std::string& what);
    void Release(Slot& slot);

    PortMap m_ports;
    Clock* m_clock;
    std::vector<Slot> m_slots;
    std::string m_lastError;
};

// OpenComm's result for the errno of a failed open(): ENOENT, ENODEV, ENXIO
// -> IE_HARDWARE; EBUSY, EWOULDBLOCK -> IE_OPEN; anything else -> IE_DEFAULT.
int OpenResultForErrno(int err);

// The process-wide driver; DefaultDriver() is the same object.
TtyDriver& DefaultTtyDriver();

} // namespace plcmon::platform
