#pragma once
// The communications driver over Linux ttys (termios). See design.md, "The
// platform stand-ins", for the mapping of each old call. The calls are in
// TtyDriver.cpp; opening, exclusivity and the table of held devices in
// TtyOpen; the waits in TtyWait, timed by Deadline.
//
// Ids are small integers (the index of an entry of this driver's table),
// never file descriptors, and fit the DCB's one-byte Id. A port is held
// exclusively: TIOCEXCL, a non-blocking flock, and a process-wide table of
// the devices this process holds (root is not stopped by TIOCEXCL). The
// device's settings are saved at open and put back at close.
//
// Waits sleep in poll() on the device and on the quit pipe; they use the
// steady clock for their own time limit, whatever Clock GetTickCount reads.
//
// Unplugging: when a call finds the device gone (hang-up, EIO, ENXIO,
// ENODEV) it fails as it always did, but the port stays open for the
// caller. Every later call on that id first tries to open the same path
// again, with the same checks and the last line settings applied; while
// that fails the call returns its own usual error (a read its read error, a
// write its write error), and once it works the call goes on as if nothing
// had happened. A dead hardware device is let go at once, so it can come
// back under its own name; a dead pseudo-terminal slave is held until then,
// so its number (and with it the path /dev/pts/N) cannot pass to someone
// else's new terminal while we keep trying that path. The path may lead to
// a new terminal (a link that now names another /dev/pts/N) or to the same
// one, hung up while its far end lives on: then our own lock and exclusive
// flag, left on it by the dead descriptor, do not count as someone else's.
#include "platform/Clock.h"
#include "platform/CommDriver.h"
#include "platform/PortMap.h"
#include "platform/Termios2.h"

#include <cstdint>
#include <string>
#include <vector>

namespace plcmon::platform {

using LineSettings = kernel::LineSettings;

class TtyDriver final : public CommDriver {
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
    void SetWakeFd(int id, int fd) override;
    std::string LastError() const override { return m_lastError; }

    // The line as the device holds it now (speed, data bits, parity, stop
    // bits), for tests and diagnostics. 0, or a negative code.
    int LeerAjustes(int id, LineSettings* out);

    // The device path behind an open id ("" when the id is not open).
    std::string DevicePath(int id) const override;

    // True while the device behind an open id has gone and is not back yet.
    bool DeviceGone(int id) const;

  private:
    struct Slot {
        bool used = false; // false: the entry is free
        int fd = -1;       // -1 while the device is gone and has been let go
        std::string path;
        std::uint64_t device = 0;   // st_rdev
        kernel::KTermios saved;     // the settings found at open, put back at close
        DCB dcb{};                  // the last line set, applied again at a reopen
        bool configured = false;    // dcb holds a line
        std::uint32_t baudRate = 0; // for the length of a character
        bool gone = false;          // the device went away: calls first try to reopen
        int wakeFd = -1;            // readable: a cancel request ends the wait
    };
    Slot* Find(int id);
    const Slot* Find(int id) const;
    int Fail(int result, const std::string& what, int err);
    int Fail(int result, const std::string& what);
    // The device of a gone slot back, or false with LastError saying why.
    bool Ready(Slot& slot, const char* call);
    bool Reopen(Slot& slot);
    // A wait on a port whose device is gone: sleeps out its time (or until
    // a quit or cancel request).
    void SleepGone(const Slot& slot, Espera what, std::uint32_t ms);
    // Marks the device gone after a call met `err` (or a hang-up, err 0).
    void MarkGone(Slot& slot);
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
