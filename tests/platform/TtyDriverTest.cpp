// TtyDriver on real pseudo-terminals: the driver opens the slave through the
// port map, the test plays the far end on the master.
#include "platform/TtyDriver.h"
#include "platform/QuitRequest.h"
#include "support/Casos.h"
#include "support/Pty.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace plcmon::platform {
namespace {

using testsupport::MakeDcb;

using namespace std::chrono_literals;
using testsupport::Pty;
using testsupport::TempDir;
using Steady = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time during a test cannot distort a measured
// wait. The fraction of a millisecond is cut off.
long long ElapsedMs(Steady::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - since).count();
}

// Counts the processor time of the calling thread alone. Time asleep adds nothing and neither does
// the work of a helper thread, so the difference between two calls tells a wait that sleeps from
// one that spins.
double ThreadCpuMs() {
    timespec ts = {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Messages are searched for a telling piece instead of being compared whole, so the wording around
// it is free to change.
bool Contains(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

// Gives each test its own pseudo-terminal and driver, with COM2 mapped to the slave. The tests
// drive one side through the driver and the other through pty.
class TtyDriverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // QuitRequest is one object for the whole process. A request left pending by one test
        // would cut short the waits of the next, hence the reset both before and after.
        QuitRequest::Instance().ResetForTests();
        driver.SetPortPath("COM2", pty.SlavePath());
    }
    void TearDown() override { QuitRequest::Instance().ResetForTests(); }

    // Opens COM2 and sets the program's start-up line, 9600 7E2.
    int OpenConfigured() {
        const int id = driver.OpenComm("COM2", 1024, 1024);
        // A failed EXPECT in a helper does not stop the calling test, so callers must still assert
        // that the id is not negative before they use it.
        EXPECT_GE(id, 0) << driver.LastError();
        if (id >= 0) {
            EXPECT_EQ(driver.SetCommState(MakeDcb(id)), 0) << driver.LastError();
        }
        return id;
    }

    int InQueue(int id) {
        COMSTAT stat;
        // The result is dropped on purpose: GetCommError zeroes the counts when it fails, so a
        // line that is closed or gone reads as 0 here.
        driver.GetCommError(id, &stat);
        return stat.cbInQue;
    }

    // Declared before the driver and therefore destroyed after it: a port still open at the end of
    // a test is closed while its terminal exists.
    Pty pty;
    TtyDriver driver;
};

// --- opening -------------------------------------------------------------

TEST_F(TtyDriverTest, OpensThroughThePortMapWithASmallId) {
    const int id = driver.OpenComm("COM2", 1024, 1024);
    ASSERT_GE(id, 0) << driver.LastError();
    EXPECT_LT(id, 8);
    EXPECT_EQ(driver.DevicePath(id), pty.SlavePath());
    EXPECT_EQ(driver.CloseComm(id), 0);
    // An empty path is how a caller sees that the id no longer stands for an open port.
    EXPECT_EQ(driver.DevicePath(id), "");
}

TEST_F(TtyDriverTest, IdsAreTableEntriesAndAreReused) {
    Pty second;
    driver.SetPortPath("COM5", second.SlavePath());
    const int a = driver.OpenComm("COM2", 1024, 1024);
    const int b = driver.OpenComm("COM5", 1024, 1024);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_NE(a, b);
    // Two different ids, neither negative and both below 2, can only be 0 and 1: the table is
    // filled from the bottom.
    EXPECT_LT(std::max(a, b), 2);
    EXPECT_EQ(driver.CloseComm(a), 0);
    // With b still open, the entry freed by a is the one handed out again.
    EXPECT_EQ(driver.OpenComm("COM2", 1024, 1024), a);
    EXPECT_EQ(driver.CloseComm(a), 0);
    EXPECT_EQ(driver.CloseComm(b), 0);
}

TEST_F(TtyDriverTest, TheDeviceIsExclusiveWhileOpenAndFreeAfterClose) {
    // Starts at -1 so that a 0 or 1 can only have come from the ioctl. The test's own slave
    // descriptor was opened before the flag was set, so it can go on asking about it.
    int exclusive = -1;
    ASSERT_EQ(::ioctl(pty.SlaveFd(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    const int id = driver.OpenComm("COM2", 1024, 1024);
    ASSERT_GE(id, 0) << driver.LastError();
    ASSERT_EQ(::ioctl(pty.SlaveFd(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    // And the lock is taken: someone else's flock fails.
    const int other = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK); // root passes TIOCEXCL
    // An ordinary user is already stopped at the open, and then there is no descriptor to try the
    // lock on. A process that gets past the exclusive flag must still fail here.
    if (other >= 0) {
        EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
        ::close(other);
    }
    driver.CloseComm(id);
    ASSERT_EQ(::ioctl(pty.SlaveFd(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0); // cleared: a pty would keep it after the last close
}

TEST_F(TtyDriverTest, SecondOpenOfTheSamePortIsIE_OPEN) {
    const int id = driver.OpenComm("COM2", 1024, 1024);
    ASSERT_GE(id, 0);
    EXPECT_EQ(driver.OpenComm("COM2", 1024, 1024), IE_OPEN);
    EXPECT_TRUE(Contains(driver.LastError(), pty.SlavePath())) << driver.LastError();
    EXPECT_TRUE(Contains(driver.LastError(), "already open")) << driver.LastError();

    // Another name for the same path, another driver of this process, and
    // another path (a symlink) to the same device.
    driver.SetPortPath("COM3", pty.SlavePath());
    // COM3 is a different name with the same path, so the check for a port in use cannot go by the
    // port name.
    EXPECT_EQ(driver.OpenComm("COM3", 1024, 1024), IE_OPEN);
    TtyDriver another;
    another.SetPortPath("COM1", pty.SlavePath());
    // The second driver has a table of its own in which nothing is open, so the refusal cannot
    // come from that table.
    EXPECT_EQ(another.OpenComm("COM1", 1024, 1024), IE_OPEN);
    TempDir dir;
    const std::string link = dir.Path() + "/plc";
    ASSERT_EQ(::symlink(pty.SlavePath().c_str(), link.c_str()), 0);
    driver.SetPortPath("COM4", link);
    // Here the path differs as well, and what gives the port away is the device behind the link.
    // The message says so, since the two paths alone would not tell the user why.
    EXPECT_EQ(driver.OpenComm("COM4", 1024, 1024), IE_OPEN);
    EXPECT_TRUE(Contains(driver.LastError(), "same device")) << driver.LastError();

    // The first open is untouched by the refused ones.
    const std::string ping = "ping\r";
    // Opening and then giving up the same terminal could have flushed it, changed its settings or
    // dropped its flag. Five bytes, \r included, still pass through the first id.
    EXPECT_EQ(driver.WriteComm(id, ping.data(), static_cast<int>(ping.size())), 5);
    EXPECT_EQ(pty.ReadMaster(5, 2000ms), ping);

    EXPECT_EQ(driver.CloseComm(id), 0);
    const int again = driver.OpenComm("COM4", 1024, 1024); // free again, by any path
    EXPECT_GE(again, 0) << driver.LastError();
    driver.CloseComm(again);
}

TEST_F(TtyDriverTest, APortHeldByAnotherProgramIsIE_OPEN) {
    // The pipes keep the two processes in step: one tells the parent that the child has tried its
    // lock, the other keeps the child alive until the driver has been refused. Without them the
    // driver might try too early or too late.
    int toChild[2], toParent[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(toParent), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child lives on system calls alone and leaves through _exit, so it runs neither the
    // fixture's destructors nor the exit handlers copied from the parent.
    if (child == 0) {
        // The other program: opens the device and locks it, as we do.
        const int fd = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        // The child takes the lock without setting TIOCEXCL, so the lock by itself must be enough
        // for the driver to refuse.
        const char ok = (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ? 'y' : 'n';
        (void)!::write(toParent[1], &ok, 1);
        char done;
        (void)!::read(toChild[0], &done, 1);
        ::_exit(0);
    }
    char ok = 0;
    // Blocks until the child has reported, so the open below cannot run ahead of the lock.
    ASSERT_EQ(::read(toParent[0], &ok, 1), 1);
    EXPECT_EQ(ok, 'y');
    EXPECT_EQ(driver.OpenComm("COM2", 1024, 1024), IE_OPEN);
    EXPECT_TRUE(Contains(driver.LastError(), "another program")) << driver.LastError();
    (void)!::write(toChild[1], "x", 1);
    // The lock goes when the child's descriptor is closed at its exit. Waiting for that exit makes
    // sure that the next open finds the port free.
    int status = 0;
    ::waitpid(child, &status, 0);
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) {
        ::close(fd);
    }
    // Once it has gone, the port is ours.
    const int id = driver.OpenComm("COM2", 1024, 1024);
    EXPECT_GE(id, 0) << driver.LastError();
    driver.CloseComm(id);
}

TEST_F(TtyDriverTest, APortSetExclusiveByAnotherProgramIsIE_OPENEvenForRoot) {
    // Root's open succeeds in spite of this flag, so a driver run as root cannot rely on EBUSY and
    // has to look at the flag itself. The message names it for that reason.
    ASSERT_EQ(::ioctl(pty.SlaveFd(), TIOCEXCL), 0);
    EXPECT_EQ(driver.OpenComm("COM2", 1024, 1024), IE_OPEN);
    EXPECT_TRUE(Contains(driver.LastError(), "TIOCEXCL")) << driver.LastError();
    ASSERT_EQ(::ioctl(pty.SlaveFd(), TIOCNXCL), 0);
    const int id = driver.OpenComm("COM2", 1024, 1024);
    EXPECT_GE(id, 0) << driver.LastError();
    driver.CloseComm(id);
}

TEST_F(TtyDriverTest, AMissingDeviceIsIE_HARDWARE) {
    TempDir dir;
    // The directory is there but nothing in it has this name, so the open fails with ENOENT. The
    // message must carry both the path and the system's own text for that error.
    driver.SetPortPath("COM3", dir.Path() + "/ttyUSB0");
    EXPECT_EQ(driver.OpenComm("COM3", 1024, 1024), IE_HARDWARE);
    EXPECT_TRUE(Contains(driver.LastError(), dir.Path() + "/ttyUSB0")) << driver.LastError();
    EXPECT_TRUE(Contains(driver.LastError(), std::strerror(ENOENT))) << driver.LastError();
}

TEST_F(TtyDriverTest, APathThatIsNotATtyIsAnotherNegative) {
    TempDir dir;
    const std::string file = dir.Path() + "/plain";
    std::FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("not a tty\n", f);
    std::fclose(f);

    struct Case {
        const char* what;
        std::string path;
    };
    // These fail in different ways: a directory cannot be opened for writing at all, while a plain
    // file and /dev/null do open and then turn out not to be terminals.
    const Case cases[] = {{"regular file", file}, {"/dev/null", "/dev/null"}, {"directory", dir.Path()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        driver.SetPortPath("COM6", c.path);
        const int result = driver.OpenComm("COM6", 1024, 1024);
        EXPECT_LT(result, 0);
        // IE_OPEN would send the user looking for another program and IE_HARDWARE for a missing
        // device, and neither is the trouble here.
        EXPECT_NE(result, IE_OPEN);
        EXPECT_NE(result, IE_HARDWARE);
        EXPECT_TRUE(Contains(driver.LastError(), c.path)) << driver.LastError();
    }
    // The refused opens held nothing: the file can be opened again and again.
    driver.SetPortPath("COM6", "/dev/null");
    EXPECT_LT(driver.OpenComm("COM6", 1024, 1024), 0);
    EXPECT_TRUE(Contains(driver.LastError(), "not a terminal")) << driver.LastError();
}

TEST_F(TtyDriverTest, AnUnknownNameIsAnotherNegative) {
    // COM0 and COM9 have the right shape and are still refused, so the number is checked as well
    // as the prefix. The empty name must fail in the same way.
    for (const char* name : {"COM9", "COM0", "LPT1", ""}) {
        SCOPED_TRACE(name);
        const int result = driver.OpenComm(name, 1024, 1024);
        EXPECT_EQ(result, IE_DEFAULT);
        EXPECT_TRUE(Contains(driver.LastError(), "not a port name")) << driver.LastError();
    }
}

// Three groups: no such device is IE_HARDWARE, a device in use is IE_OPEN, and the rest is
// IE_DEFAULT. EBUSY is what opening an exclusive terminal gives, EWOULDBLOCK what a non-blocking
// flock gives when the lock is taken.
TEST(OpenResultForErrno, Table) {
    const struct {
        int err;
        int result;
    } cases[] = {
        {ENOENT, IE_HARDWARE},  {ENODEV, IE_HARDWARE}, {ENXIO, IE_HARDWARE},  {EBUSY, IE_OPEN},
        {EWOULDBLOCK, IE_OPEN}, {EACCES, IE_DEFAULT},  {ENOTTY, IE_DEFAULT},  {EIO, IE_DEFAULT},
        {EISDIR, IE_DEFAULT},   {EPERM, IE_DEFAULT},   {ENOTDIR, IE_DEFAULT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::strerror(c.err));
        EXPECT_EQ(OpenResultForErrno(c.err), c.result);
    }
}

TEST_F(TtyDriverTest, CallsOnAnIdThatIsNotOpenFail) {
    char buffer[8];
    COMSTAT stat;
    // Any value but 0 would do: it shows that the counts are cleared by the call and were not
    // empty from the start.
    stat.cbInQue = 77;
    // Covers an id below the table, two small ones that were never opened and one far beyond any
    // the driver hands out here.
    for (int id : {-1, 0, 3, 255}) {
        SCOPED_TRACE(id);
        // The negative id goes into the DCB as 0, which is not open in this test either, so the
        // expected answer stays the same.
        EXPECT_EQ(driver.SetCommState(MakeDcb(id < 0 ? 0 : id)), IE_NOPEN);
        EXPECT_EQ(driver.WriteComm(id, "x", 1), IE_NOPEN);
        EXPECT_EQ(driver.ReadComm(id, buffer, 1), IE_NOPEN);
        EXPECT_EQ(driver.GetCommError(id, &stat), IE_NOPEN);
        EXPECT_EQ(stat.cbInQue, 0); // zeroed all the same
        EXPECT_EQ(driver.FlushComm(id, 0), IE_NOPEN);
        EXPECT_EQ(driver.CloseComm(id), IE_NOPEN);
        LineSettings s;
        EXPECT_EQ(driver.LeerAjustes(id, &s), IE_NOPEN);
        driver.WaitComm(id, Espera::Entrada, 1, 10); // returns
    }
}

// --- line settings -------------------------------------------------------

struct LineCase {
    std::uint16_t baud;
    std::uint8_t bits, parity, stop;
    // What a pty holds of it: CS8 and no PARENB always; PARODD, CMSPAR,
    // CSTOPB and the speed as asked.
    bool parOdd, cmSpar;
};

TEST_F(TtyDriverTest, SettingsAreAppliedAndReadBack) {
    const LineCase cases[] = {
        {28800, 7, MARKPARITY, TWOSTOPBITS, true, true},  {14400, 8, SPACEPARITY, ONESTOPBIT, false, true},
        {9600, 7, EVENPARITY, TWOSTOPBITS, false, false}, {300, 5, ODDPARITY, ONESTOPBIT, true, false},
        {19200, 8, NOPARITY, ONESTOPBIT, false, false},   {4800, 6, MARKPARITY, ONESTOPBIT, true, true},
    };
    const int id = driver.OpenComm("COM2", 1024, 1024);
    ASSERT_GE(id, 0);
    // All rows share one open port, so each must also clear what the row before it left: going
    // from 28800 7M2 to 14400 8S1 has to drop both CSTOPB and PARODD.
    for (const LineCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.baud << " bits " << int(c.bits) << " parity " << int(c.parity)
                                          << " stop " << int(c.stop));
        ASSERT_EQ(driver.SetCommState(MakeDcb(id, c.baud, c.bits, c.parity, c.stop)), 0)
            << driver.LastError();
        LineSettings s;
        // Reads the settings back from the terminal, so a pty's own corrections show up here.
        ASSERT_EQ(driver.LeerAjustes(id, &s), 0);
        EXPECT_EQ(s.baudRate, c.baud);
        EXPECT_EQ(s.stopBits, c.stop);
        EXPECT_EQ(s.parOdd, c.parOdd);
        EXPECT_EQ(s.cmSpar, c.cmSpar);
        EXPECT_EQ(s.byteSize, 8); // a pty forces CS8 ...
        EXPECT_FALSE(s.parEnb);   // ... and no parity
        // PARODD and CMSPAR may still be set at this point, but without PARENB they do not count
        // as parity.
        EXPECT_EQ(s.parity, NOPARITY);

        // The same seen from the other descriptor, through glibc.
        termios t = {};
        // Settings belong to the terminal and not to a descriptor, so the test's own slave
        // descriptor sees what the driver set through its own.
        ASSERT_EQ(::tcgetattr(pty.SlaveFd(), &t), 0);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(t.c_iflag & (ICRNL | IXON | IXOFF | INPCK | ISTRIP), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
        EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.stop == TWOSTOPBITS);
        EXPECT_EQ(t.c_cc[VMIN], 1);
        EXPECT_EQ(t.c_cc[VTIME], 0);
    }
    driver.CloseComm(id);
}

TEST_F(TtyDriverTest, InvalidDcbValuesAreRefusedAndChangeNothing) {
    const int id = OpenConfigured(); // 9600 7E2
    ASSERT_GE(id, 0);
    LineSettings before;
    ASSERT_EQ(driver.LeerAjustes(id, &before), 0);
    const struct {
        const char* what;
        DCB dcb;
        int result;
    } cases[] = {
        {"110 bps", MakeDcb(id, 110), IE_BAUDRATE},
        {"28801 bps", MakeDcb(id, 28801), IE_BAUDRATE},
        {"4 bits", MakeDcb(id, 9600, 4), IE_BYTESIZE},
        {"9 bits", MakeDcb(id, 9600, 9), IE_BYTESIZE},
        {"parity 5", MakeDcb(id, 9600, 8, 5), IE_DEFAULT},
        {"1.5 stop bits", MakeDcb(id, 9600, 8, NOPARITY, ONE5STOPBITS), IE_DEFAULT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(driver.SetCommState(c.dcb), c.result);
        EXPECT_TRUE(Contains(driver.LastError(), "invalid line settings")) << driver.LastError();
        LineSettings after;
        ASSERT_EQ(driver.LeerAjustes(id, &after), 0);
        // These four are the ones a pty really keeps. Byte size and PARENB would read the same
        // whatever was asked, so comparing them would prove nothing.
        EXPECT_EQ(after.baudRate, before.baudRate);
        EXPECT_EQ(after.stopBits, before.stopBits);
        EXPECT_EQ(after.parOdd, before.parOdd);
        EXPECT_EQ(after.cmSpar, before.cmSpar);
    }
    driver.CloseComm(id);
}

TEST_F(TtyDriverTest, CloseRestoresTheOldSettings) {
    // Something distinctive and cooked on the device before we open it.
    termios old = {};
    ASSERT_EQ(::tcgetattr(pty.SlaveFd(), &old), 0);
    // Cooked flags, a VMIN of 0, a VTIME of 7 and 1200 baud all differ from what the driver sets,
    // so a part that is not restored shows up below.
    old.c_iflag = ICRNL | IXON;
    old.c_oflag = OPOST | ONLCR;
    old.c_lflag = ICANON | ECHO | ISIG;
    old.c_cflag = (old.c_cflag & ~(CSIZE | CSTOPB | PARODD | CMSPAR | CLOCAL)) | CS8 | CREAD | HUPCL;
    old.c_cc[VMIN] = 0;
    old.c_cc[VTIME] = 7;
    ASSERT_EQ(::cfsetspeed(&old, B1200), 0);
    ASSERT_EQ(::tcsetattr(pty.SlaveFd(), TCSANOW, &old), 0);
    termios saved = {};
    // Read back instead of trusting old: a pty alters some control flags, and tcsetattr reports
    // success even when only part of a request was carried out.
    ASSERT_EQ(::tcgetattr(pty.SlaveFd(), &saved), 0);

    const int id = driver.OpenComm("COM2", 1024, 1024);
    ASSERT_GE(id, 0);
    ASSERT_EQ(driver.SetCommState(MakeDcb(id, 28800, 7, MARKPARITY, TWOSTOPBITS)), 0);
    termios during = {};
    ASSERT_EQ(::tcgetattr(pty.SlaveFd(), &during), 0);
    // Without these two checks a SetCommState that did nothing would let the comparison after the
    // close pass as well.
    EXPECT_NE(during.c_lflag, saved.c_lflag);
    EXPECT_NE(during.c_cflag, saved.c_cflag);

    EXPECT_EQ(driver.CloseComm(id), 0) << driver.LastError();
    termios after = {};
    ASSERT_EQ(::tcgetattr(pty.SlaveFd(), &after), 0);
    EXPECT_EQ(after.c_iflag, saved.c_iflag);
    EXPECT_EQ(after.c_oflag, saved.c_oflag);
    EXPECT_EQ(after.c_cflag, saved.c_cflag);
    EXPECT_EQ(after.c_lflag, saved.c_lflag);
    EXPECT_EQ(std::memcmp(after.c_cc, saved.c_cc, sizeof after.c_cc), 0);
    // Checked against the speed the test asked for, not just against saved, so a speed that was
    // never set cannot slip through.
    EXPECT_EQ(::cfgetospeed(&after), static_cast<speed_t>(B1200));
    EXPECT_EQ(::cfgetispeed(&after), ::cfgetispeed(&saved));
}

TEST_F(TtyDriverTest, TheDriverClosesWhatItHoldsWhenDestroyed) {
    termios saved = {};
    ASSERT_EQ(::tcgetattr(pty.SlaveFd(), &saved), 0);
    {
        // The port is left open on purpose at the end of this block, so the destructor is what has
        // to restore the settings and release the device.
        TtyDriver scoped;
        scoped.SetPortPath("COM2", pty.SlavePath());
        const int id = scoped.OpenComm("COM2", 1024, 1024);
        ASSERT_GE(id, 0);
        ASSERT_EQ(scoped.SetCommState(MakeDcb(id, 28800, 7, MARKPARITY, TWOSTOPBITS)), 0);
    }
    termios after = {};
    ASSERT_EQ(::tcgetattr(pty.SlaveFd(), &after), 0);
    EXPECT_EQ(after.c_cflag, saved.c_cflag);
    // Opening it again with another driver shows that the lock and the exclusive flag went too,
    // not just the settings.
    const int id = driver.OpenComm("COM2", 1024, 1024);
    EXPECT_GE(id, 0) << driver.LastError();
    driver.CloseComm(id);
}

// --- data ----------------------------------------------------------------

TEST_F(TtyDriverTest, AFrameWrittenArrivesOnTheMaster) {
    const int id = OpenConfigured();
    ASSERT_GE(id, 0);
    const std::string frame = "@00RR0000000140*\r";
    EXPECT_EQ(driver.WriteComm(id, frame.data(), static_cast<int>(frame.size())),
              static_cast<int>(frame.size()));
    driver.WaitComm(id, Espera::Salida, 0, 1000); // a pty's transmit queue is always empty
    COMSTAT stat;
    EXPECT_EQ(driver.GetCommError(id, &stat), 0);
    EXPECT_EQ(stat.cbOutQue, 0);
    EXPECT_EQ(pty.ReadMasterUntil('\r', 2000ms), frame); // "\r" stays "\r": no output processing
    // Zero bytes is a valid request that sends nothing, while a negative length is an error and
    // must never be taken for a size.
    EXPECT_EQ(driver.WriteComm(id, frame.data(), 0), 0);
    EXPECT_LT(driver.WriteComm(id, frame.data(), -1), 0);
    driver.CloseComm(id);
}

TEST_F(TtyDriverTest, DataFromTheFarEndArrives) {
    const int id = OpenConfigured();
    ASSERT_GE(id, 0);
    char buffer[256];
    // With VMIN at 1 an empty queue on a non-blocking descriptor is EAGAIN, which the driver turns
    // into 0. A hang-up has to come out negative, so that a caller can tell silence from a dead
    // line.
    EXPECT_EQ(driver.ReadComm(id, buffer, 1), 0); // nothing yet is 0, not an error

    const std::string reply = "@00RR00000040*\r";
    ASSERT_TRUE(pty.WriteMaster(reply));
    // Bytes written to the master may reach the slave's queue a little later, so the count is
    // checked after a wait for the whole reply.
    driver.WaitComm(id, Espera::Entrada, static_cast<int>(reply.size()), 2000);
    EXPECT_EQ(InQueue(id), static_cast<int>(reply.size()));
    // The buffer has room for 255, but the call hands over what is queued and does not wait for
    // more.
    EXPECT_EQ(driver.ReadComm(id, buffer, 255), static_cast<int>(reply.size())); // a short count
    EXPECT_EQ(std::string(buffer, reply.size()), reply); // "\r" not turned into "\n", no echo
    EXPECT_EQ(InQueue(id), 0);
    EXPECT_EQ(driver.ReadComm(id, buffer, 1), 0);
    EXPECT_EQ(pty.DrainMaster(), ""); // nothing echoed back
    EXPECT_LT(driver.ReadComm(id, buffer, -1), 0);
    EXPECT_EQ(driver.ReadComm(id, buffer, 0), 0);
    driver.CloseComm(id);
}

TEST_F(TtyDriverTest, CharacterByCharacterAsTheExchangeReads) {
    const int id = OpenConfigured();
    ASSERT_GE(id, 0);
    const std::string reply = "@00SC0050*\r";
    ASSERT_TRUE(pty.WriteMaster(reply));
    std::string got;
    char c;
    while (got.size() < reply.size()) {
        driver.WaitComm(id, Espera::Entrada, 1, 2000);
        const int n = driver.ReadComm(id, &c, 1);
        ASSERT_GE(n, 0);
        // The wait before this read lasts up to two seconds, so 0 here means that the reply
        // stopped coming. Leaving the loop makes the comparison below fail instead of repeating
        // the wait for ever.
        if (n == 0) {
            break;
        }
        got += c;
    }
    EXPECT_EQ(got, reply);
    driver.CloseComm(id);
}

TEST_F(TtyDriverTest, FlushEmptiesTheReceiveQueue) {
    const int id = OpenConfigured();
    ASSERT_GE(id, 0);
    ASSERT_TRUE(pty.WriteMaster("stale reply\r"));
    // All 12 bytes must be queued before the flush. Any that came after it would still be there to
    // read and would look like a flush that failed.
    driver.WaitComm(id, Espera::Entrada, 12, 2000);
    EXPECT_EQ(InQueue(id), 12);
    // As in the Windows call, 0 is the transmit queue and 1 the receive queue. Any other number is
    // refused, as the 2 further down shows.
    EXPECT_EQ(driver.FlushComm(id, 0), 0);
    EXPECT_EQ(driver.FlushComm(id, 1), 0);
    EXPECT_EQ(InQueue(id), 0);
    char buffer[16];
    EXPECT_EQ(driver.ReadComm(id, buffer, 16), 0);
    EXPECT_LT(driver.FlushComm(id, 2), 0);
    driver.CloseComm(id);
}

// --- hang-up -------------------------------------------------------------

TEST_F(TtyDriverTest, TheFarEndClosingIsAReadErrorWithNoHang) {
    const int id = OpenConfigured();
    ASSERT_GE(id, 0);
    pty.CloseSlave(); // only the driver holds the slave now
    pty.CloseMaster();

    const auto start = Steady::now();
    driver.WaitComm(id, Espera::Entrada, 1, 5000);
    // Half of the limit leaves room for a slow machine and still cannot be mistaken for a wait
    // that ran its full five seconds.
    EXPECT_LT(ElapsedMs(start), 2500); // woken by the hang-up, not by the time limit

    char buffer[16];
    EXPECT_LT(driver.ReadComm(id, buffer, 16), 0); // never "no data yet"
    EXPECT_TRUE(Contains(driver.LastError(), pty.SlavePath())) << driver.LastError();
    EXPECT_LT(driver.ReadComm(id, buffer, 16), 0); // and it stays an error
    EXPECT_LT(driver.WriteComm(id, "x", 1), 0);

    // A caller that re-tests and waits again does not spin: the wait sleeps.
    const double cpu = ThreadCpuMs();
    const auto again = Steady::now();
    driver.WaitComm(id, Espera::Entrada, 1, 200);
    const long long wall = ElapsedMs(again);
    const double used = ThreadCpuMs() - cpu;
    std::printf("[ measure  ] WaitComm 200 ms after hang-up: %lld ms wall, %.3f ms CPU\n", wall, used);
    // On a dead line poll reports the hang-up at once, each time it is asked, so a loop around it
    // would use about 200 ms of processor time here. Less than 50 means that the thread slept.
    EXPECT_LT(used, 50.0);

    // The transmit queue of a hung-up line reads empty: that wait ends at once.
    const auto salida = Steady::now();
    driver.WaitComm(id, Espera::Salida, 0, 5000);
    EXPECT_LT(ElapsedMs(salida), 1000);
    COMSTAT stat;
    // The call reports the error and still clears both counts, so a caller that looks at the
    // counts alone sees an empty line and not leftovers.
    EXPECT_LT(driver.GetCommError(id, &stat), 0);
    EXPECT_EQ(stat.cbInQue, 0);
    EXPECT_EQ(stat.cbOutQue, 0);

    driver.CloseComm(id); // quietly, even though the device is gone
    EXPECT_EQ(driver.DevicePath(id), "");
}

TEST_F(TtyDriverTest, AHangUpIsAReadErrorWithoutAWaitToo) {
    const int id = OpenConfigured();
    ASSERT_GE(id, 0);
    pty.CloseMaster(); // the helper's slave descriptor stays open: still a hang-up
    char buffer[16];
    // No WaitComm comes first, so the read has to notice the hang-up by itself.
    EXPECT_LT(driver.ReadComm(id, buffer, 16), 0);
    driver.CloseComm(id);
}

TEST_F(TtyDriverTest, DataSentBeforeTheHangUpCanStillBeRead) {
    const int id = OpenConfigured();
    ASSERT_GE(id, 0);
    ASSERT_TRUE(pty.WriteMaster("last\r"));
    driver.WaitComm(id, Espera::Entrada, 5, 2000);
    ASSERT_EQ(InQueue(id), 5);
    char buffer[16];
    // The five bytes are taken while the master is still open. After it closes, the same call must
    // turn from a count into an error.
    EXPECT_EQ(driver.ReadComm(id, buffer, 16), 5);
    pty.CloseMaster();
    EXPECT_LT(driver.ReadComm(id, buffer, 16), 0);
    driver.CloseComm(id);
}

// --- the far end comes back ------------------------------------------------

// A terminal hung up while its far end lives on (the master stays open): the
// same /dev/pts/N opens again, though the dead descriptor's lock and
// exclusive flag are still on it, and it is ours alone once more.
TEST_F(TtyDriverTest, AHungUpTerminalWhoseFarEndLivesOnIsOpenedAgain) {
    const int id = OpenConfigured();
    ASSERT_GE(id, 0);
    // Hanging up a terminal this way needs privileges, so the test is skipped where the ioctl is
    // refused.
    if (::ioctl(pty.SlaveFd(), TIOCVHANGUP) != 0) {
        GTEST_SKIP() << "TIOCVHANGUP: " << std::strerror(errno);
    }
    char buffer[16];
    EXPECT_LT(driver.ReadComm(id, buffer, 16), 0);
    // The failed read is what makes the driver mark the device as gone. The id stays valid, and
    // later calls use it to try the port again.
    EXPECT_TRUE(driver.DeviceGone(id));

    // No call to OpenComm comes in between: the write itself opens the terminal again and then
    // sends all 11 bytes on the new descriptor.
    ASSERT_EQ(driver.WriteComm(id, "@00SC0252*\r", 11), 11) << driver.LastError();
    EXPECT_FALSE(driver.DeviceGone(id));
    EXPECT_EQ(pty.ReadMasterUntil('\r', 2000ms), "@00SC0252*\r");
    LineSettings linea;
    ASSERT_EQ(driver.LeerAjustes(id, &linea), 0) << driver.LastError();
    // The test never repeats SetCommState, so the driver has to put the line settings back by
    // itself when it reopens.
    EXPECT_EQ(linea.baudRate, 9600u);

    // The helper's slave descriptor died in the hang-up and can no longer be asked, so a new one
    // is needed to look at the flag and the lock.
    const int other = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0);
    int exclusive = -1;
    ASSERT_EQ(::ioctl(other, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(driver.CloseComm(id), 0) << driver.LastError();
    ASSERT_EQ(::ioctl(other, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    // The lock can be had now, so neither the old descriptor nor the reopened one still holds it.
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);
}

// The port's path is a link; the far end (which, like plcsim, holds its own
// slave open) goes away and a new one comes, the link naming its new
// /dev/pts/N. Whichever call comes first finds the new terminal.
TEST(TtyDriverLink, ANewTerminalBehindTheLinkIsFoundByAnyCall) {
    // This test does not use the fixture, so it has to clear the process-wide request itself.
    QuitRequest::Instance().ResetForTests();
    struct Caso {
        const char* nombre;
        // The one driver call that is made first after the new terminal appears. Each row runs
        // with its own driver, link and terminals.
        std::function<void(TtyDriver&, int)> llamada;
    };
    const Caso casos[] = {
        {"write", [](TtyDriver& d, int id) { EXPECT_EQ(d.WriteComm(id, "x", 1), 1) << d.LastError(); }},
        {"read",
         [](TtyDriver& d, int id) {
             char b[4];
             // The new terminal has sent nothing, so the right answer is 0: the loss of the old
             // one must not show through once the port is back.
             EXPECT_EQ(d.ReadComm(id, b, 4), 0) << d.LastError();
         }},
        {"queue counts",
         [](TtyDriver& d, int id) {
             COMSTAT stat;
             EXPECT_EQ(d.GetCommError(id, &stat), 0) << d.LastError();
         }},
        {"flush", [](TtyDriver& d, int id) { EXPECT_EQ(d.FlushComm(id, 1), 0) << d.LastError(); }},
        {"wait", [](TtyDriver& d, int id) { d.WaitComm(id, Espera::Entrada, 1, 50); }},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        TempDir dir;
        const std::string enlace = dir.Path() + "/plc";
        // symlink cannot replace a name that exists, so the new link is made beside the old one
        // and renamed over it. The path then never goes missing, not even for a moment.
        auto relink = [&](const std::string& destino) {
            const std::string nuevo = enlace + ".new";
            ASSERT_EQ(::symlink(destino.c_str(), nuevo.c_str()), 0);
            ASSERT_EQ(::rename(nuevo.c_str(), enlace.c_str()), 0);
        };
        auto primero = std::make_unique<Pty>();
        relink(primero->SlavePath());
        TtyDriver driver;
        driver.SetPortPath("COM2", enlace);
        const int id = driver.OpenComm("COM2", 1024, 1024);
        ASSERT_GE(id, 0) << driver.LastError();
        ASSERT_EQ(driver.SetCommState(MakeDcb(id)), 0) << driver.LastError();

        primero->CloseMaster();
        char buffer[4];
        // Done while the link still names the old terminal, so the driver notices the loss and
        // finds nothing to reopen yet.
        EXPECT_LT(driver.ReadComm(id, buffer, 4), 0);
        ASSERT_TRUE(driver.DeviceGone(id));

        Pty segundo;
        relink(segundo.SlavePath());
        caso.llamada(driver, id);
        // For the wait this is the first evidence, as WaitComm returns no result of its own.
        EXPECT_FALSE(driver.DeviceGone(id)) << driver.LastError();
        ASSERT_EQ(driver.WriteComm(id, "@**\r", 4), 4) << driver.LastError();
        // Only the end is compared because the write row has already sent its \"x\": there the
        // master receives \"x@**\\r\".
        EXPECT_TRUE(segundo.ReadMasterUntil('\r', 2000ms).ends_with("@**\r"));
        LineSettings linea;
        ASSERT_EQ(driver.LeerAjustes(id, &linea), 0);
        // This terminal is new and nobody set its speed in the test, so 9600 shows that the driver
        // carried the settings over from the old one.
        EXPECT_EQ(linea.baudRate, 9600u);
        EXPECT_EQ(driver.CloseComm(id), 0);
    }
}

// --- waiting -------------------------------------------------------------

TEST_F(TtyDriverTest, WaitCommReturnsAtOnceWhenQuitIsRequested) {
    const int id = OpenConfigured();
    ASSERT_GE(id, 0);
    // The request is made before the waits begin, so they must look for it on entry and not just
    // while they sleep.
    QuitRequest::Instance().Request();
    const auto start = Steady::now();
    driver.WaitComm(id, Espera::Entrada, 1, 5000);
    driver.WaitComm(id, Espera::Salida, 0, 5000);
    EXPECT_LT(ElapsedMs(start), 1000);
    // A wait ends on the request but does not use it up; the program's main loop can still find
    // it.
    EXPECT_TRUE(driver.QuitPending()); // left pending
    driver.CloseComm(id);
}

TEST_F(TtyDriverTest, AQuitRequestedDuringAWaitEndsIt) {
    const int id = OpenConfigured();
    ASSERT_GE(id, 0);
    // The request comes from another thread while the main one is already asleep in the wait, so
    // it has to wake it.
    std::thread other([] {
        std::this_thread::sleep_for(100ms);
        QuitRequest::Instance().Request();
    });
    const auto start = Steady::now();
    driver.WaitComm(id, Espera::Entrada, 1, 5000);
    // Taken before the join, so that the time spent waiting for the other thread is not counted.
    const long long elapsed = ElapsedMs(start);
    other.join();
    EXPECT_LT(elapsed, 2500);
    EXPECT_TRUE(driver.QuitPending());
    driver.CloseComm(id);
}

TEST_F(TtyDriverTest, WaitCommWakesWhenTheDataArrives) {
    const int id = OpenConfigured();
    ASSERT_GE(id, 0);
    std::thread peer([this] {
        std::this_thread::sleep_for(100ms);
        pty.WriteMaster("@00SC0050*\r");
    });
    const auto start = Steady::now();
    // Asks for all 11 characters of the reply, so the count checked afterwards must be complete
    // and not just the first part to arrive.
    driver.WaitComm(id, Espera::Entrada, 11, 5000);
    const long long elapsed = ElapsedMs(start);
    peer.join();
    EXPECT_EQ(InQueue(id), 11);
    EXPECT_LT(elapsed, 2500);
    driver.CloseComm(id);
}

TEST_F(TtyDriverTest, WaitCommWaitsForTheWholeCountWithoutSpinning) {
    const int id = OpenConfigured();
    ASSERT_GE(id, 0);
    // Three characters are already queued, so poll would report the line readable at once, again
    // and again, although 11 are wanted. That is the case in which a careless wait spins.
    ASSERT_TRUE(pty.WriteMaster("@00"));
    std::thread peer([this] {
        std::this_thread::sleep_for(150ms);
        pty.WriteMaster("SC0050*\r");
    });
    const double cpu = ThreadCpuMs();
    const auto start = Steady::now();
    driver.WaitComm(id, Espera::Entrada, 11, 3000);
    const long long wall = ElapsedMs(start);
    const double used = ThreadCpuMs() - cpu;
    peer.join();
    std::printf("[ measure  ] WaitComm for 11 with 3 queued, rest after 150 ms: %lld ms wall, %.3f ms CPU\n",
                wall, used);
    EXPECT_EQ(InQueue(id), 11);
    // At 9600 7E2 a character is 1 start, 7 data, 1 parity and 2 stop bits, so 11 bits or about
    // 1.15 ms.
    EXPECT_LT(used, 50.0); // slices of about a character's line time, not a spin
    driver.CloseComm(id);
}

TEST_F(TtyDriverTest, AnIdle300MsWaitCostsAlmostNoCpu) {
    const int id = OpenConfigured();
    ASSERT_GE(id, 0);
    const double cpu = ThreadCpuMs();
    const auto start = Steady::now();
    driver.WaitComm(id, Espera::Entrada, 1, 300);
    const long long wall = ElapsedMs(start);
    const double used = ThreadCpuMs() - cpu;
    std::printf("[ measure  ] idle WaitComm 300 ms: %lld ms wall, %.3f ms CPU\n", wall, used);
    ::testing::Test::RecordProperty("wait300_cpu_us", static_cast<int>(used * 1000));
    EXPECT_EQ(InQueue(id), 0);
    EXPECT_LT(used, 50.0); // a spinning wait would burn about 300 ms
    driver.CloseComm(id);
}

TEST_F(TtyDriverTest, WaitCommWithTheCountAlreadyQueuedReturnsAtOnce) {
    const int id = OpenConfigured();
    ASSERT_GE(id, 0);
    ASSERT_TRUE(pty.WriteMaster("abc"));
    // Makes sure that all three characters are queued before the clock starts; otherwise the waits
    // measured below might include their arrival.
    driver.WaitComm(id, Espera::Entrada, 3, 2000);
    ASSERT_EQ(InQueue(id), 3);
    const auto start = Steady::now();
    // Two are wanted with three queued, then none at all, then an empty transmit queue. Each
    // condition is already met on entry, so the limits, 15 seconds in all, must not be used.
    driver.WaitComm(id, Espera::Entrada, 2, 5000);
    driver.WaitComm(id, Espera::Entrada, 0, 5000);
    driver.WaitComm(id, Espera::Salida, 0, 5000);
    EXPECT_LT(ElapsedMs(start), 1000);
    driver.CloseComm(id);
}

} // namespace
} // namespace plcmon::platform
