// Only the kernel's terminal headers here: see Termios2.h.
#include "platform/Termios2.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cstring>

namespace plcmon::platform::kernel {

namespace {

// GetTermios and SetTermios copy the kernel's whole c_cc to and from cc with memcpy, so it has to
// fit.
static_assert(sizeof(termios2::c_cc) <= sizeof(KTermios::cc));

// Every bit ParityFlags can set; BuildRawTermios clears them together so that no old parity bit
// mixes with the new ones.
constexpr std::uint32_t kParityBits = PARENB | PARODD | CMSPAR;

// BuildRawTermios has already limited the size to 5..8, so from there the default case means 8.
std::uint32_t SizeFlag(int byteSize) {
    switch (byteSize) {
    case 5:
        return CS5;
    case 6:
        return CS6;
    case 7:
        return CS7;
    default:
        return CS8;
    }
}

// CMSPAR makes the parity bit constant instead of computed, and PARODD then picks its value: set
// for mark (1), clear for space (0).
std::uint32_t ParityFlags(int parity) {
    switch (parity) {
    case ODDPARITY:
        return PARENB | PARODD;
    case EVENPARITY:
        return PARENB;
    case MARKPARITY:
        return PARENB | PARODD | CMSPAR;
    case SPACEPARITY:
        return PARENB | CMSPAR;
    default:
        return 0;
    }
}

struct Speed {
    std::uint32_t flag, bps;
};
// The B constants are codes rather than rates, so DecodeLine needs this table to turn one into
// bits per second.
constexpr Speed kSpeeds[] = {
    {B0, 0},
    {B50, 50},
    {B75, 75},
    {B110, 110},
    {B134, 134},
    {B150, 150},
    {B200, 200},
    {B300, 300},
    {B600, 600},
    {B1200, 1200},
    {B1800, 1800},
    {B2400, 2400},
    {B4800, 4800},
    {B9600, 9600},
    {B19200, 19200},
    {B38400, 38400},
    {B57600, 57600},
    {B115200, 115200},
    {B230400, 230400},
    {B460800, 460800},
    {B500000, 500000},
    {B576000, 576000},
    {B921600, 921600},
    {B1000000, 1000000},
    {B1152000, 1152000},
    {B1500000, 1500000},
    {B2000000, 2000000},
    {B2500000, 2500000},
    {B3000000, 3000000},
    {B3500000, 3500000},
    {B4000000, 4000000},
};

} // namespace

// All the checks come before the first write to `t`, which is what leaves it unchanged on an
// error. The settings are edited in place, so flags outside the masks below keep the device's
// values.
int BuildRawTermios(const DCB& dcb, KTermios& t) {
    if (dcb.BaudRate < 300 || dcb.BaudRate > 28800) {
        return IE_BAUDRATE;
    }
    if (dcb.ByteSize < 5 || dcb.ByteSize > 8) {
        return IE_BYTESIZE;
    }
    if (dcb.Parity > SPACEPARITY) {
        return IE_DEFAULT;
    }
    if (dcb.StopBits != ONESTOPBIT && dcb.StopBits != TWOSTOPBITS) {
        return IE_DEFAULT; // one and a half stop bits: no such setting here
    }

    // cfmakeraw, on the kernel's structure.
    t.iflag &= ~static_cast<std::uint32_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    t.oflag &= ~static_cast<std::uint32_t>(OPOST);
    t.lflag &= ~static_cast<std::uint32_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.cc[VMIN] = 1;
    t.cc[VTIME] = 0;

    // No software flow control, no input parity check, no case mapping.
    t.iflag &= ~static_cast<std::uint32_t>(IXOFF | IXANY | INPCK | IUCLC | IMAXBEL);

    // The line itself.
    t.cflag &= ~static_cast<std::uint32_t>(CBAUD | CIBAUD | CSIZE | CSTOPB | kParityBits | CRTSCTS);
    // BOTHER makes the kernel take the rate from ospeed, and its copy shifted by IBSHIFT does the
    // same for ispeed. The old speed codes must be cleared first, because OR-ing onto them could
    // form another code. CLOCAL ignores the modem control lines and CREAD turns the receiver on.
    t.cflag |= BOTHER | (BOTHER << IBSHIFT) | CLOCAL | CREAD;
    t.cflag |= SizeFlag(dcb.ByteSize) | ParityFlags(dcb.Parity);
    if (dcb.StopBits == TWOSTOPBITS) {
        t.cflag |= CSTOPB;
    }
    // With BOTHER these hold the plain number, so 14400 is stored as 14400.
    t.ispeed = dcb.BaudRate;
    t.ospeed = dcb.BaudRate;
    return 0;
}

LineSettings DecodeLine(const KTermios& t) {
    LineSettings s;
    // Only the output speed is decoded; a different input speed would not show in the result.
    const std::uint32_t baud = t.cflag & CBAUD;
    if (baud == BOTHER) {
        s.baudRate = t.ospeed;
    } else {
        // A code that is not in the table leaves baudRate at 0.
        for (const Speed& speed : kSpeeds) {
            if (speed.flag == baud) {
                s.baudRate = speed.bps;
            }
        }
    }
    switch (t.cflag & CSIZE) {
    case CS5:
        s.byteSize = 5;
        break;
    case CS6:
        s.byteSize = 6;
        break;
    case CS7:
        s.byteSize = 7;
        break;
    default:
        s.byteSize = 8;
        break;
    }
    s.parEnb = (t.cflag & PARENB) != 0;
    s.parOdd = (t.cflag & PARODD) != 0;
    s.cmSpar = (t.cflag & CMSPAR) != 0;
    // PARENB decides first: without it the parity is NOPARITY whatever the other two bits say,
    // though they are still reported raw. PARENB with CMSPAR and no PARODD gives SPACEPARITY.
    if (!s.parEnb) {
        s.parity = NOPARITY;
    } else if (s.cmSpar) {
        s.parity = s.parOdd ? MARKPARITY : SPACEPARITY;
    } else {
        s.parity = s.parOdd ? ODDPARITY : EVENPARITY;
    }
    s.stopBits = (t.cflag & CSTOPB) ? TWOSTOPBITS : ONESTOPBIT;
    return s;
}

int GetTermios(int fd, KTermios& t) {
    termios2 k{};
    if (ioctl(fd, TCGETS2, &k) != 0) {
        return -1;
    }
    // Clears the bytes of cc beyond the kernel's array, which the memcpy does not reach. A failed
    // ioctl returns earlier and leaves `t` as it was.
    t = KTermios{};
    t.iflag = k.c_iflag;
    t.oflag = k.c_oflag;
    t.cflag = k.c_cflag;
    t.lflag = k.c_lflag;
    t.line = k.c_line;
    std::memcpy(t.cc.data(), k.c_cc, sizeof k.c_cc);
    t.ispeed = k.c_ispeed;
    t.ospeed = k.c_ospeed;
    return 0;
}

int SetTermios(int fd, const KTermios& t) {
    termios2 k{};
    k.c_iflag = t.iflag;
    k.c_oflag = t.oflag;
    k.c_cflag = t.cflag;
    k.c_lflag = t.lflag;
    k.c_line = t.line;
    std::memcpy(k.c_cc, t.cc.data(), sizeof k.c_cc);
    k.c_ispeed = t.ispeed;
    k.c_ospeed = t.ospeed;
    // TCSETS2 does not wait for pending output, so bytes still queued may go out with the new
    // settings.
    return ioctl(fd, TCSETS2, &k);
}

} // namespace plcmon::platform::kernel
