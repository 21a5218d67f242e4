#pragma once
// The communications driver the serial component is written against: the
// seven calls of the old platform's driver, its tick count and its quit test,
// plus one call of ours (WaitComm) so that waits sleep instead of spinning.
// TtyDriver maps it onto termios; tests put a fake in its place.
#include <cstdint>
#include <string>

namespace plcmon::platform {

// Result codes of OpenComm.
constexpr int IE_OPEN = -2;      // device already open (here or by another process)
constexpr int IE_HARDWARE = -10; // device not present
constexpr int IE_DEFAULT = -1;   // any other failure
// Further negative codes of the Linux driver (TtyDriver), after the old
// driver's: callers treat them as "any other failure".
constexpr int IE_NOPEN = -3;     // the id names no open device
constexpr int IE_BYTESIZE = -11; // ByteSize outside 5..8
constexpr int IE_BAUDRATE = -12; // BaudRate outside 300..28800

constexpr int NOPARITY = 0, ODDPARITY = 1, EVENPARITY = 2, MARKPARITY = 3, SPACEPARITY = 4;
constexpr int ONESTOPBIT = 0, ONE5STOPBITS = 1, TWOSTOPBITS = 2;
constexpr std::uint16_t fBinary = 0x0001;

// Device control block: the fields a caller sets; all others stay zero.
struct DCB {
    std::uint8_t Id = 0;
    std::uint16_t BaudRate = 0;
    std::uint8_t ByteSize = 0;
    std::uint8_t Parity = 0;
    std::uint8_t StopBits = 0;
    std::uint16_t RlsTimeout = 0, CtsTimeout = 0, DsrTimeout = 0;
    std::uint16_t Flags = 0; // fBinary and the (unused here) flow-control flags
    char XonChar = 0, XoffChar = 0;
    std::uint16_t XonLim = 0, XoffLim = 0;
    char PeChar = 0, EofChar = 0, EvtChar = 0;
    std::uint16_t TxDelay = 0;
};

struct COMSTAT {
    std::uint8_t Status = 0;
    std::uint16_t cbInQue = 0;  // characters waiting to be read
    std::uint16_t cbOutQue = 0; // characters waiting to be sent
};

enum class Espera { Entrada, Salida };

class CommDriver {
  public:
    virtual ~CommDriver() = default;

    // name is "COM1".."COM8"; returns an id >= 0 or a negative IE_ code.
    virtual int OpenComm(const std::string& name, std::uint16_t inQueue, std::uint16_t outQueue) = 0;
    virtual int SetCommState(const DCB& dcb) = 0;                   // >= 0 success
    virtual int WriteComm(int id, const char* data, int count) = 0; // count written, < 0 error
    virtual int ReadComm(int id, char* buffer, int count) = 0;      // count read (0 = none), < 0 error
    virtual int GetCommError(int id, COMSTAT* stat) = 0;            // fills stat
    virtual int FlushComm(int id, int queue) = 0;                   // 0 transmit, 1 receive
    virtual int CloseComm(int id) = 0;

    virtual std::uint32_t GetTickCount() = 0; // ms, wraps at 2^32
    virtual bool QuitPending() = 0;           // a quit request is waiting (left pending)

    // Sleep until the receive queue holds at least `count` characters
    // (Espera::Entrada) or the transmit queue is empty (Espera::Salida), a
    // quit is requested, or `ms` pass. May return early; callers re-test.
    virtual void WaitComm(int id, Espera what, int count, std::uint32_t ms) = 0;

    // A descriptor that also ends WaitComm on `id` when it becomes readable
    // (a cancel request; -1 for none). Drivers whose waits do not sleep may
    // ignore it: callers re-test their own flag after every wait.
    virtual void SetWakeFd(int id, int fd) {
        (void)id;
        (void)fd;
    }

    // The operating system's words for the last failing call (path, errno text).
    virtual std::string LastError() const = 0;

    // The device an open id stands for ("/dev/ttyS1"); "" when not known.
    virtual std::string DevicePath(int id) const {
        (void)id;
        return {};
    }
};

// The process-wide driver over real ttys.
CommDriver& DefaultDriver();

} // namespace plcmon::platform
