/*
 * Checks the process-wide quit request: a flag that stays set once raised, and a pipe that becomes
 * readable so that a poll can wake up on it. Since QuitRequest::Instance() is shared by the whole
 * program, drivers included, the fixture resets it before and after each test. A derived fixture
 * raises real signals and puts the old handlers back afterwards. The last test covers writes to a
 * pipe that nobody reads any more.
 */
#include "platform/QuitRequest.h"
#include "platform/TtyDriver.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

#include <poll.h>
#include <unistd.h>

namespace plcmon::platform {
namespace {

// With a timeout of 0 poll answers at once, and it takes no byte from the pipe, so it can be asked
// repeatedly.
bool Readable(int fd) {
    pollfd p = {fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

class QuitRequestTest : public ::testing::Test {
  protected:
    void SetUp() override { QuitRequest::Instance().ResetForTests(); }
    void TearDown() override { QuitRequest::Instance().ResetForTests(); }
};

TEST_F(QuitRequestTest, StartsClearWithAQuietPipe) {
    QuitRequest& quit = QuitRequest::Instance();
    EXPECT_FALSE(quit.Pending());
    EXPECT_GE(quit.Fd(), 0);
    EXPECT_FALSE(Readable(quit.Fd()));
}

TEST_F(QuitRequestTest, RequestStaysPendingAndWakesThePipe) {
    QuitRequest& quit = QuitRequest::Instance();
    quit.Request();
    EXPECT_TRUE(quit.Pending());
    EXPECT_TRUE(Readable(quit.Fd()));
    // Testing it leaves it in place, like PeekMessage with PM_NOREMOVE.
    EXPECT_TRUE(quit.Pending());
    EXPECT_TRUE(quit.Pending());
    // This driver is created after the request and still sees it, because the state lives in the
    // shared instance and not in a driver.
    TtyDriver driver;
    EXPECT_TRUE(driver.QuitPending());
    EXPECT_TRUE(DefaultDriver().QuitPending());
}

TEST_F(QuitRequestTest, RepeatedRequestsWriteOneByte) {
    QuitRequest& quit = QuitRequest::Instance();
    for (int i = 0; i < 10000; ++i) { // far more than a pipe holds
        quit.Request();
    }
    char buffer[16];
    // The buffer has room for 16 bytes, so a second byte in the pipe would show as a count of 2.
    EXPECT_EQ(::read(quit.Fd(), buffer, sizeof buffer), 1);
    // Even with the pipe drained by someone else, the request stands.
    EXPECT_TRUE(quit.Pending());
}

TEST_F(QuitRequestTest, ResetForTestsClearsTheRequestAndThePipe) {
    QuitRequest& quit = QuitRequest::Instance();
    quit.Request();
    quit.ResetForTests();
    EXPECT_FALSE(quit.Pending());
    EXPECT_FALSE(Readable(quit.Fd()));
    TtyDriver driver;
    EXPECT_FALSE(driver.QuitPending());
    // The reset must also bring back the state in which a request writes its byte, or the pipe
    // would stay quiet from the second request on.
    quit.Request(); // and it can be requested again
    EXPECT_TRUE(quit.Pending());
    EXPECT_TRUE(Readable(quit.Fd()));
}

class QuitSignalTest : public QuitRequestTest, public ::testing::WithParamInterface<int> {
  protected:
    // Keeps the handler that was there before the test installs its own. TearDown restores it
    // first and clears the request afterwards.
    void SetUp() override {
        QuitRequestTest::SetUp();
        ::sigaction(GetParam(), nullptr, &m_old);
    }
    void TearDown() override {
        ::sigaction(GetParam(), &m_old, nullptr);
        QuitRequestTest::TearDown();
    }
    struct sigaction m_old = {};
};

TEST_P(QuitSignalTest, SignalRequestsQuit) {
    QuitRequest& quit = QuitRequest::Instance();
    quit.InstallSignalHandlers();
    quit.InstallSignalHandlers(); // twice is harmless
    EXPECT_FALSE(quit.Pending());
    // raise returns only after the handler has run, so the result can be checked right away
    // without waiting.
    ASSERT_EQ(::raise(GetParam()), 0);
    EXPECT_TRUE(quit.Pending());
    EXPECT_TRUE(Readable(quit.Fd()));
    // The handler must still be in place after its first run; had the signal gone back to its
    // default action, this would end the test program.
    ASSERT_EQ(::raise(GetParam()), 0); // a second one changes nothing
    EXPECT_TRUE(quit.Pending());
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitSignalTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& param) {
                             // The returned text becomes part of the test's name, which must be
                             // unique. A signal added to the list needs a case here, or it would
                             // be named SIGHUP as well.
                             switch (param.param) {
                             case SIGINT:
                                 return std::string("SIGINT");
                             case SIGTERM:
                                 return std::string("SIGTERM");
                             default:
                                 return std::string("SIGHUP");
                             }
                         });

// A write to a pipe whose reader has gone fails with EPIPE and the process
// lives on; it is no quit request either.
TEST_F(QuitRequestTest, ABrokenPipeIsAFailedWriteNotTheEnd) {
    struct sigaction old = {};
    ::sigaction(SIGPIPE, nullptr, &old);
    // By default SIGPIPE ends the process, so without this call the write below would kill the
    // whole test run before its result could be checked.
    QuitRequest::IgnoreBrokenPipe();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    // Cleared first, so that an EPIPE found afterwards must come from this write.
    errno = 0;
    EXPECT_EQ(::write(fds[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    ::close(fds[1]);
    EXPECT_FALSE(QuitRequest::Instance().Pending());
    ::sigaction(SIGPIPE, &old, nullptr);
}

} // namespace
} // namespace plcmon::platform
