// The pure part of the termios2 layer: DCB -> kernel flags, and back. Like
// Termios2.cpp this file includes the kernel's <asm/termbits.h>, not glibc's
// <termios.h>.
#include "platform/Termios2.h"
#include "support/Casos.h"

#include <asm/termbits.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace plcmon::platform::kernel {
namespace {

// What a freshly opened, cooked tty looks like, with a few extras that raw
// mode and our line must clear.
KTermios Cooked() {
    KTermios t;
    t.iflag = ICRNL | IXON | IXOFF | IXANY | INPCK | ISTRIP | IGNCR | INLCR | BRKINT | IMAXBEL;
    t.oflag = OPOST | ONLCR;
    t.lflag = ICANON | ECHO | ECHOE | ECHOK | ECHONL | ISIG | IEXTEN;
    // Odd parity and two stop bits are already on, so a row such as 8N1 passes only if the old
    // bits are cleared before the new ones are set.
    t.cflag = B9600 | CS7 | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL;
    t.cc[VMIN] = 0;
    t.cc[VTIME] = 5;
    // A witness: raw mode has no business with the interrupt character, and
    // IsRawWithoutFlowControl checks that the 3 survives.
    t.cc[VINTR] = 3;
    t.ispeed = t.ospeed = 9600;
    return t;
}

// The first four fields are what the DCB asks for, the rest the kernel flags expected from them.
struct FlagCase {
    std::uint16_t baud;
    std::uint8_t bits, parity, stop;
    // PARENB alone is even parity and PARODD makes it odd. CMSPAR fixes the parity bit instead:
    // mark with PARODD, space without it.
    std::uint32_t csize, parityBits;
    bool cstopb;
};

TEST(BuildRawTermios, LineFlagsTable) {
    const FlagCase cases[] = {
        // The program's start-up line: COM2 9600 7E2.
        {9600, 7, EVENPARITY, TWOSTOPBITS, CS7, PARENB, true},
        {9600, 8, NOPARITY, ONESTOPBIT, CS8, 0, false},
        {300, 5, ODDPARITY, ONESTOPBIT, CS5, PARENB | PARODD, false},
        {1200, 6, MARKPARITY, TWOSTOPBITS, CS6, PARENB | PARODD | CMSPAR, true},
        {14400, 7, SPACEPARITY, ONESTOPBIT, CS7, PARENB | CMSPAR, false},
        {28800, 7, MARKPARITY, TWOSTOPBITS, CS7, PARENB | PARODD | CMSPAR, true},
        {19200, 8, EVENPARITY, ONESTOPBIT, CS8, PARENB, false},
        {2400, 5, SPACEPARITY, TWOSTOPBITS, CS5, PARENB | CMSPAR, true},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.baud << " bits " << int(c.bits) << " parity " << int(c.parity)
                                          << " stop " << int(c.stop));
        KTermios t = Cooked();
        ASSERT_EQ(BuildRawTermios(testsupport::MakeDcb(0, c.baud, c.bits, c.parity, c.stop), t), 0);
        EXPECT_EQ(t.cflag & CSIZE, c.csize);
        EXPECT_EQ(t.cflag & (PARENB | PARODD | CMSPAR), c.parityBits);
        EXPECT_EQ((t.cflag & CSTOPB) != 0, c.cstopb);
        // Any speed through BOTHER, both ways.
        EXPECT_EQ(t.cflag & CBAUD, static_cast<std::uint32_t>(BOTHER));
        // The input speed has its own field, IBSHIFT bits above the output one, and is shifted
        // down so that both compare with the same constant.
        EXPECT_EQ((t.cflag & CIBAUD) >> IBSHIFT, static_cast<std::uint32_t>(BOTHER));
        EXPECT_EQ(t.ospeed, c.baud);
        EXPECT_EQ(t.ispeed, c.baud);
        // And it reads back as it was asked for.
        const LineSettings back = DecodeLine(t);
        // 14400 and 28800 have no B constant on Linux, so those rows come back right only if the
        // speed is read from the numeric field.
        EXPECT_EQ(back.baudRate, c.baud);
        EXPECT_EQ(back.byteSize, c.bits);
        EXPECT_EQ(back.parity, c.parity);
        EXPECT_EQ(back.stopBits, c.stop);
    }
}

TEST(BuildRawTermios, IsRawWithoutFlowControl) {
    KTermios t = Cooked();
    ASSERT_EQ(BuildRawTermios(testsupport::MakeDcb(0, 9600, 7, EVENPARITY, TWOSTOPBITS), t), 0);
    // cfmakeraw's part.
    EXPECT_EQ(t.iflag & (IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON), 0u);
    EXPECT_EQ(t.oflag & OPOST, 0u);
    EXPECT_EQ(t.lflag & (ECHO | ECHONL | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.cc[VMIN], 1); // so that "no data" is EAGAIN and a read of 0 is a hang-up
    EXPECT_EQ(t.cc[VTIME], 0);
    // Ours: no XON/XOFF, no parity check on input (fBinary alone), no RTS/CTS.
    EXPECT_EQ(t.iflag & (IXOFF | IXANY | INPCK), 0u);
    EXPECT_EQ(t.cflag & CRTSCTS, 0u);
    EXPECT_EQ(t.cflag & (CLOCAL | CREAD), static_cast<std::uint32_t>(CLOCAL | CREAD));
    // What raw mode does not touch stays.
    EXPECT_EQ(t.cflag & HUPCL, static_cast<std::uint32_t>(HUPCL));
    EXPECT_EQ(t.cc[VINTR], 3);
}

struct InvalidCase {
    const char* what;
    DCB dcb;
    int result;
};

TEST(BuildRawTermios, InvalidValuesAreRefusedAndChangeNothing) {
    const InvalidCase cases[] = {
        {"110 bps", testsupport::MakeDcb(0, 110, 8, NOPARITY, ONESTOPBIT), IE_BAUDRATE},
        {"299 bps", testsupport::MakeDcb(0, 299, 8, NOPARITY, ONESTOPBIT), IE_BAUDRATE},
        {"28801 bps", testsupport::MakeDcb(0, 28801, 8, NOPARITY, ONESTOPBIT), IE_BAUDRATE},
        {"0 bps", testsupport::MakeDcb(0, 0, 8, NOPARITY, ONESTOPBIT), IE_BAUDRATE},
        {"57600 bps", testsupport::MakeDcb(0, 57600, 8, NOPARITY, ONESTOPBIT), IE_BAUDRATE},
        {"4 bits", testsupport::MakeDcb(0, 9600, 4, NOPARITY, ONESTOPBIT), IE_BYTESIZE},
        {"9 bits", testsupport::MakeDcb(0, 9600, 9, NOPARITY, ONESTOPBIT), IE_BYTESIZE},
        {"0 bits", testsupport::MakeDcb(0, 9600, 0, NOPARITY, ONESTOPBIT), IE_BYTESIZE},
        {"parity 5", testsupport::MakeDcb(0, 9600, 8, 5, ONESTOPBIT), IE_DEFAULT},
        {"1.5 stop bits", testsupport::MakeDcb(0, 9600, 8, NOPARITY, ONE5STOPBITS), IE_DEFAULT},
        {"stop bits 3", testsupport::MakeDcb(0, 9600, 8, NOPARITY, 3), IE_DEFAULT},
    };
    for (const InvalidCase& c : cases) {
        SCOPED_TRACE(c.what);
        KTermios t = Cooked();
        // A refusal must leave the caller's settings whole, so the checks have to come before the
        // first write to t. This copy shows up a half-applied change, for instance a speed already
        // stored when the byte size turns out to be 9.
        const KTermios before = t;
        EXPECT_EQ(BuildRawTermios(c.dcb, t), c.result);
        // Guards the table itself: BuildRawTermios returns 0 for success, so an expected refusal
        // has to be a negative code.
        EXPECT_LT(c.result, 0);
        EXPECT_EQ(t.iflag, before.iflag);
        EXPECT_EQ(t.oflag, before.oflag);
        EXPECT_EQ(t.cflag, before.cflag);
        EXPECT_EQ(t.lflag, before.lflag);
        EXPECT_EQ(t.cc, before.cc);
        EXPECT_EQ(t.ospeed, before.ospeed);
    }
}

TEST(BuildRawTermios, RangeEndsAreAccepted) {
    // Both ends belong to the range; their neighbours 299 and 28801 are refused in the table
    // above.
    for (std::uint16_t baud : {300, 28800}) {
        KTermios t = Cooked();
        EXPECT_EQ(BuildRawTermios(testsupport::MakeDcb(0, baud, 8, NOPARITY, ONESTOPBIT), t), 0) << baud;
    }
}

// With a standard B constant ospeed is 0 in the table, so the speed must come from cflag; with
// BOTHER it must come from ospeed.
struct DecodeCase {
    std::uint32_t cflag, ospeed;
    std::uint32_t baud;
    int bits, parity, stop;
};

TEST(DecodeLine, StandardConstantsAndBother) {
    const DecodeCase cases[] = {
        {B9600 | CS8, 0, 9600, 8, NOPARITY, ONESTOPBIT},
        {B300 | CS7 | PARENB, 0, 300, 7, EVENPARITY, ONESTOPBIT},
        {B19200 | CS5 | PARENB | PARODD | CSTOPB, 0, 19200, 5, ODDPARITY, TWOSTOPBITS},
        {B38400 | CS6 | PARENB | CMSPAR, 0, 38400, 6, SPACEPARITY, ONESTOPBIT},
        {B115200 | CS8 | PARENB | PARODD | CMSPAR, 0, 115200, 8, MARKPARITY, ONESTOPBIT},
        {BOTHER | CS8, 14400, 14400, 8, NOPARITY, ONESTOPBIT},
        {BOTHER | CS8 | CSTOPB | PARODD | CMSPAR, 28800, 28800, 8, NOPARITY,
         TWOSTOPBITS}, // a pty's 28800 M72
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "cflag " << std::oct << c.cflag);
        KTermios t;
        t.cflag = c.cflag;
        t.ospeed = c.ospeed;
        const LineSettings s = DecodeLine(t);
        EXPECT_EQ(s.baudRate, c.baud);
        EXPECT_EQ(s.byteSize, c.bits);
        // PARENB decides first. The last row has PARODD and CMSPAR without it and must read as no
        // parity, although the same two bits with PARENB mean mark, as in the 115200 row.
        EXPECT_EQ(s.parity, c.parity);
        EXPECT_EQ(s.stopBits, c.stop);
    }
}

} // namespace
} // namespace plcmon::platform::kernel
