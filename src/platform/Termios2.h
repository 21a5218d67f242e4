#pragma once
// The kernel's own terminal settings (struct termios2, TCGETS2 / TCSETS2),
// which alone can set any speed (BOTHER): 14400 and 28800 have no B
// constant. <asm/termbits.h> clashes with glibc's <termios.h>, so
// Termios2.cpp includes only the kernel headers and this header exposes
// plain types: no file includes both.
#include "platform/CommDriver.h"

#include <array>
#include <cstdint>

namespace plcmon::platform::kernel {

// The fields of struct termios2, in plain integers. The flag values are the
// kernel's (the same numbers glibc passes through).
struct KTermios {
    std::uint32_t iflag = 0, oflag = 0, cflag = 0, lflag = 0;
    std::uint8_t line = 0;
    std::array<std::uint8_t, 32> cc{}; // the first NCCS (19) are used
    std::uint32_t ispeed = 0, ospeed = 0;
};

// Line settings in the DCB's terms (Parity NOPARITY..SPACEPARITY, StopBits
// ONESTOPBIT or TWOSTOPBITS), as read back from a device, with the three
// raw parity bits (a pseudo-terminal clears PARENB but keeps the others).
struct LineSettings {
    std::uint32_t baudRate = 0; // bits per second
    int byteSize = 0;           // 5..8
    int parity = NOPARITY;
    int stopBits = ONESTOPBIT;
    bool parEnb = false, parOdd = false, cmSpar = false;
};

// Checks the DCB and turns `t` (the device's current settings) into raw
// mode with the DCB's line: what cfmakeraw does (no echo, no canonical
// input, no signals, no CR/NL mapping, no output processing, VMIN 1 and
// VTIME 0, so that a non-blocking read of nothing gives EAGAIN and 0 means
// hang-up), no XON/XOFF, no input parity check (fBinary alone), no RTS/CTS,
// CLOCAL and CREAD, BOTHER with BaudRate both ways, CS5..CS8, PARENB /
// PARODD / CMSPAR, CSTOPB. Returns 0, or IE_BAUDRATE (BaudRate outside
// 300..28800), IE_BYTESIZE (ByteSize outside 5..8) or IE_DEFAULT (Parity
// outside 0..4, StopBits other than 0 or 2), leaving `t` unchanged.
int BuildRawTermios(const DCB& dcb, KTermios& t);

// Reads the line back out of settings (any B constant or BOTHER).
LineSettings DecodeLine(const KTermios& t);

// ioctl(TCGETS2) / ioctl(TCSETS2, applied at once); 0, or -1 with errno.
int GetTermios(int fd, KTermios& t);
int SetTermios(int fd, const KTermios& t);

} // namespace plcmon::platform::kernel
