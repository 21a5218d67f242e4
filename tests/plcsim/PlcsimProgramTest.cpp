// The built plcsim program over its own pseudo-terminal.
#include "link/Trama.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;
// Generous: only a hung program should ever reach these.
constexpr auto kPatience = std::chrono::seconds(10);

int RemainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

// Reads from `fd` until `stop` is seen or the deadline passes; gives what came.
std::string ReadUntil(int fd, char stop, std::size_t atMost = 4096) {
    const auto deadline = Clock::now() + kPatience;
    std::string got;
    while (got.size() < atMost && (got.empty() || got.back() != stop)) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, RemainingMs(deadline)) <= 0) {
            break;
        }
        char c = 0;
        const auto n = ::read(fd, &c, 1);
        if (n <= 0) {
            break;
        }
        got += c;
    }
    return got;
}

// Microseconds on CLOCK_MONOTONIC, the clock of plcsim's sensor log.
long long MonotonicMicros() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

// Whether the terminal open as `fd` is exclusive (TIOCEXCL).
bool Exclusive(int fd) {
    int on = 0;
    return ::ioctl(fd, TIOCGEXCL, &on) == 0 && on != 0;
}

// A process that opens `path`, makes it exclusive (and takes a flock when
// asked, as plcmon's driver does), tells on `ready` and then waits to be killed.
pid_t HoldExclusively(const std::string& path, bool flock) {
    std::array<int, 2> ready{};
    if (::pipe(ready.data()) != 0) {
        return -1;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
        const bool ok =
            fd >= 0 && ::ioctl(fd, TIOCEXCL) == 0 && (!flock || ::flock(fd, LOCK_EX | LOCK_NB) == 0);
        const char c = ok ? 'y' : 'n';
        [[maybe_unused]] const auto n = ::write(ready[1], &c, 1);
        for (;;) {
            ::pause();
        }
    }
    ::close(ready[1]);
    char c = 0;
    const bool ok = ::read(ready[0], &c, 1) == 1 && c == 'y';
    ::close(ready[0]);
    if (!ok && pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

// Checks one reply frame to a one-word read: "@00RR00", four hex digits, FCS, "*", CR.
void ExpectWellFormedRead(const std::string& reply) {
    ASSERT_EQ(reply.size(), 15u) << reply;
    EXPECT_EQ(reply.substr(0, 7), "@00RR00");
    EXPECT_EQ(reply.substr(13), "*\r");
    EXPECT_EQ(reply.substr(7, 4).find_first_not_of("0123456789ABCDEF"), std::string::npos) << reply;
    EXPECT_EQ(plcmon::link::FormarTrama(reply.substr(0, 11)), reply);
}

class PlcsimProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = plcmon::testsupport::TempRoot() + "/plcsim-test-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl;
        m_link = m_dir / "plc";
    }

    void TearDown() override {
        if (m_slave >= 0) {
            ::close(m_slave);
        }
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        for (int fd : {m_stdin, m_stdout}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        std::filesystem::remove_all(m_dir);
    }

    // Starts plcsim with `args` (plus --link) and waits for its ready line.
    // Its standard input is a pipe held by the test, or /dev/null.
    void Start(std::vector<std::string> args, bool inputFromDevNull = false) {
        args.insert(args.begin(), {PLCSIM_PATH, "--link", m_link.string()});
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        std::array<int, 2> in{};
        std::array<int, 2> out{};
        ASSERT_EQ(::pipe2(in.data(), O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(out.data(), O_CLOEXEC), 0);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        if (inputFromDevNull) {
            posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        } else {
            posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
        }
        posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
        const int rc = ::posix_spawn(&m_pid, PLCSIM_PATH, &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        m_stdin = in[1];
        m_stdout = out[0];
        ASSERT_EQ(rc, 0) << PLCSIM_PATH;

        const std::string line = ReadUntil(m_stdout, '\n');
        ASSERT_TRUE(line.starts_with("ready /dev/")) << line;
        m_slavePath = line.substr(6, line.size() - 7);
        ASSERT_TRUE(std::filesystem::is_symlink(m_link));
        EXPECT_EQ(std::filesystem::read_symlink(m_link), m_slavePath);
    }

    // Opens the slave as a monitor does: raw.
    void OpenSlave() {
        m_slave = ::open(m_slavePath.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(m_slave, 0) << m_slavePath;
        termios t{};
        ASSERT_EQ(::tcgetattr(m_slave, &t), 0);
        ::cfmakeraw(&t);
        ASSERT_EQ(::tcsetattr(m_slave, TCSANOW, &t), 0);
    }

    // Reads one line of plcsim's standard output.
    std::string OutputLine() { return ReadUntil(m_stdout, '\n'); }

    bool Running() {
        int status = 0;
        return ::waitpid(m_pid, &status, WNOHANG) == 0;
    }

    std::string Ask(const std::string& frame) {
        EXPECT_EQ(::write(m_slave, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
        return ReadUntil(m_slave, '\r');
    }

    // Waits for plcsim to end; gives its wait status, or nothing if it did not.
    std::optional<int> WaitForExit() {
        const auto deadline = Clock::now() + kPatience;
        while (Clock::now() < deadline) {
            int status = 0;
            const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
            if (r == m_pid) {
                m_pid = -1;
                return status;
            }
            ::usleep(10'000);
        }
        return std::nullopt;
    }

    void ExpectCleanExit() {
        const auto status = WaitForExit();
        ASSERT_TRUE(status.has_value()) << "plcsim did not end";
        ASSERT_TRUE(WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), 0);
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(m_link)));
    }

    // A client holds the slave exclusively and is killed: plcsim sees the
    // close and clears the flag, so the next open works and answers.
    void ExpectFreeAfterTheHolderIsKilled(bool flock) {
        Start({});
        const pid_t holder = HoldExclusively(m_slavePath, flock);
        ASSERT_GT(holder, 0);
        if (::geteuid() == 0) {
            // Root passes TIOCEXCL; the flag is there all the same.
            const int peek = ::open(m_slavePath.c_str(), O_RDWR | O_NOCTTY);
            ASSERT_GE(peek, 0);
            EXPECT_TRUE(Exclusive(peek));
            ::close(peek);
        } else {
            EXPECT_LT(::open(m_slavePath.c_str(), O_RDWR | O_NOCTTY), 0);
            EXPECT_EQ(errno, EBUSY);
        }
        ASSERT_EQ(::kill(holder, SIGKILL), 0);
        ASSERT_EQ(::waitpid(holder, nullptr, 0), holder);

        const auto deadline = Clock::now() + kPatience;
        bool free = false;
        while (!free && Clock::now() < deadline) {
            const int fd = ::open(m_slavePath.c_str(), O_RDWR | O_NOCTTY);
            free = fd >= 0 && !Exclusive(fd);
            if (fd >= 0) {
                ::close(fd);
            }
            if (!free) {
                ::usleep(5'000);
            }
        }
        ASSERT_TRUE(free) << "the terminal stayed exclusive";
        OpenSlave();
        ExpectWellFormedRead(Ask("@00RR0000000141*\r"));
    }

    std::filesystem::path m_dir;
    std::filesystem::path m_link;
    std::string m_slavePath;
    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_stdout = -1;
    int m_slave = -1;
};

TEST_F(PlcsimProgram, AnswersOverThePtyAndEndsOnSigterm) {
    Start({});
    OpenSlave();
    ExpectWellFormedRead(Ask("@00RR0000000141*\r"));
    EXPECT_EQ(Ask("@00SC0252*\r"), "@00SC0050*\r");

    // Closing and reopening the slave neither hangs the pty up nor leaves it cooked.
    ::close(m_slave);
    m_slave = -1;
    OpenSlave();
    ExpectWellFormedRead(Ask("@00RR0100000140*\r"));

    ASSERT_EQ(::kill(m_pid, SIGTERM), 0);
    ExpectCleanExit();
}

TEST_F(PlcsimProgram, EndsAtTheEndOfItsInput) {
    Start({});
    ::close(m_stdin);
    m_stdin = -1;
    ExpectCleanExit();
}

TEST_F(PlcsimProgram, StartLineOnInputRunsTheCycle) {
    Start({});
    OpenSlave();
    EXPECT_EQ(Ask("@00RR0100000140*\r"), "@00RR00000040*\r");
    const std::string start = "marcha\n";
    ASSERT_EQ(::write(m_stdin, start.data(), start.size()), static_cast<ssize_t>(start.size()));
    // The cylinder extends first; poll until the PLC has seen the line.
    const auto deadline = Clock::now() + kPatience;
    std::string reply;
    while (Clock::now() < deadline && (reply = Ask("@00RR0100000140*\r")) == "@00RR00000040*\r") {
        ::usleep(20'000);
    }
    EXPECT_EQ(reply, "@00RR00000141*\r");
}

TEST_F(PlcsimProgram, HangsUpAfterTheGivenNumberOfReplies) {
    Start({"--fault", "hangup-after=2"});
    OpenSlave();
    ExpectWellFormedRead(Ask("@00RR0000000141*\r"));
    ExpectWellFormedRead(Ask("@00RR0000000141*\r"));
    const std::string frame = "@00RR0000000141*\r";
    [[maybe_unused]] const auto w = ::write(m_slave, frame.data(), frame.size());
    pollfd p{m_slave, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, RemainingMs(Clock::now() + kPatience)), 1);
    EXPECT_NE(p.revents & POLLHUP, 0);
    char c = 0;
    EXPECT_LE(::read(m_slave, &c, 1), 0);
}

TEST_F(PlcsimProgram, FloodSendsCharactersWithoutEnd) {
    Start({"--fault", "flood"});
    OpenSlave();
    const std::string frame = "@00RR0000000141*\r";
    ASSERT_EQ(::write(m_slave, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    const std::string got = ReadUntil(m_slave, '\r', 3000);
    EXPECT_EQ(got.size(), 3000u);
    EXPECT_EQ(got.find('\r'), std::string::npos);
}

TEST_F(PlcsimProgram, PacedLineTakesTheRequestAndTheReplyAtTheLineRate) {
    // 9600 baud, 11 bits a character: a 17-character read is in after
    // 19.5 ms, the PLC answers 20 ms later, and each of the 15 characters of
    // the reply takes 1.15 ms more. Only lower bounds: a late machine may
    // make the reply later, never sooner.
    Start({"--line-rate", "9600", "--delay", "20"});
    OpenSlave();
    const auto character = microseconds(1'145);
    const std::string frame = "@00RR0000000141*\r";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const auto sent = Clock::now();
        ASSERT_EQ(::write(m_slave, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
        std::string reply;
        for (int i = 0; i < 15; ++i) {
            const std::string c = ReadUntil(m_slave, '\0', 1);
            ASSERT_EQ(c.size(), 1u) << "after " << reply;
            reply += c;
            const auto at = Clock::now() - sent;
            EXPECT_GE(at, 17 * character + milliseconds(20) + (i + 1) * character) << "character " << i;
        }
        ExpectWellFormedRead(reply);
    }
}

TEST_F(PlcsimProgram, PlantSpeedsAndTheSensorLog) {
    const long long before = MonotonicMicros();
    Start({"--autostart", "--log-sensors", "--stroke", "100", "--swing", "200"});
    // One cycle of the end sensors, in the order of the station's sequence.
    const std::vector<std::string> expected = {"A0 off", "A1 on",  "A1 off", "A0 on", "B0 off",
                                               "B1 on",  "B1 off", "B0 on",  "A0 off"};
    std::vector<double> at;
    for (const std::string& edge : expected) {
        const std::string line = OutputLine();
        const long long read = MonotonicMicros();
        std::istringstream words(line);
        std::string word, sensor, state;
        double ms = 0;
        words >> word >> sensor >> state >> ms;
        ASSERT_EQ(word + " " + sensor + " " + state, "sensor " + edge) << line;
        ASSERT_EQ(line.substr(line.find('.')).size(), 5u) << line; // ".ddd\n"
        // Logged as it happened: never ahead of the clock, nor before the start.
        EXPECT_LE(ms, static_cast<double>(read) / 1000.0) << line;
        EXPECT_GE(ms, static_cast<double>(before) / 1000.0) << line;
        at.push_back(ms);
    }
    // The times are the plant's own, so their differences are exact: from
    // leaving one end sensor to reaching the other is the travel less the
    // switch's hysteresis (a quarter of so short a stroke, 40 ms of the swing).
    EXPECT_NEAR(at[1] - at[0], 100.0 - 25.0, 0.002);
    EXPECT_NEAR(at[3] - at[2], 100.0 - 25.0, 0.002);
    EXPECT_NEAR(at[5] - at[4], 200.0 - 40.0, 0.002);
    EXPECT_NEAR(at[7] - at[6], 200.0 - 40.0, 0.002);
}

TEST_F(PlcsimProgram, AClientKilledWhileHoldingTheTerminalExclusivelyLeavesItFree) {
    ExpectFreeAfterTheHolderIsKilled(false);
}

TEST_F(PlcsimProgram, AClientKilledWhileHoldingTheTerminalAndItsFlockLeavesItFree) {
    ExpectFreeAfterTheHolderIsKilled(true);
}

TEST_F(PlcsimProgram, AnotherOpenerClosingKeepsTheHolderExclusive) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can open a terminal held exclusively";
    }
    Start({});
    const pid_t holder = HoldExclusively(m_slavePath, true);
    ASSERT_GT(holder, 0);
    const int other = ::open(m_slavePath.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    ::close(other);
    // Ample time for plcsim to have seen that close and (wrongly) acted on it.
    ::usleep(200'000);
    const int peek = ::open(m_slavePath.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(peek, 0);
    EXPECT_TRUE(Exclusive(peek));
    ::close(peek);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
}

TEST_F(PlcsimProgram, ANewClientDoesNotGetTheReplyALeavingOneLeftUnread) {
    Start({});
    // Looks at the terminal's input queue without being a client (no flock).
    const int observer = ::open(m_slavePath.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(observer, 0);
    auto queued = [observer] {
        int n = -1;
        return ::ioctl(observer, FIONREAD, &n) == 0 ? n : -1;
    };
    OpenSlave();
    const std::string mode = "@00SC0252*\r";
    ASSERT_EQ(::write(m_slave, mode.data(), mode.size()), static_cast<ssize_t>(mode.size()));
    // The reply waits in the terminal; the client goes without reading it.
    const auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline && queued() < 11) {
        ::usleep(2'000);
    }
    ASSERT_EQ(queued(), 11);
    ::close(m_slave);
    m_slave = -1;
    while (Clock::now() < deadline && queued() != 0) {
        ::usleep(2'000);
    }
    EXPECT_EQ(queued(), 0) << "the reply outlived its client";
    OpenSlave();
    ExpectWellFormedRead(Ask("@00RR0000000141*\r"));
    ::close(observer);
}

TEST_F(PlcsimProgram, AutostartWithInputFromDevNullKeepsAnswering) {
    Start({"--autostart"}, true);
    OpenSlave();
    for (int i = 0; i < 5; ++i) {
        ExpectWellFormedRead(Ask("@00RR0100000140*\r"));
        ::usleep(50'000);
    }
    EXPECT_TRUE(Running());
    ASSERT_EQ(::kill(m_pid, SIGTERM), 0);
    ExpectCleanExit();
}

TEST_F(PlcsimProgram, AutostartEndsWhenItsInputPipeIsClosed) {
    Start({"--autostart"});
    OpenSlave();
    ExpectWellFormedRead(Ask("@00RR0000000141*\r"));
    ::close(m_stdin);
    m_stdin = -1;
    ExpectCleanExit();
}

TEST_F(PlcsimProgram, InTheBackgroundOfATerminalOnlyReadingInputStopsIt) {
    // As `plcsim --autostart ... &` in an interactive shell: plcsim in a
    // background process group of the session whose terminal is its input,
    // while something is typed there. A read would stop it (SIGTTIN).
    const struct {
        std::vector<std::string> args;
        bool stops;
    } cases[] = {{{"--autostart"}, false}, {{"--autostart", "--stdin"}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        int terminal = -1;
        int seat = -1;
        ASSERT_EQ(::openpty(&terminal, &seat, nullptr, nullptr, nullptr), 0);
        char seatName[64] = {};
        ASSERT_EQ(::ttyname_r(seat, seatName, sizeof seatName), 0);
        ::close(seat);
        std::array<int, 2> out{};
        std::array<int, 2> report{};
        ASSERT_EQ(::pipe(out.data()), 0);
        ASSERT_EQ(::pipe(report.data()), 0);
        std::vector<std::string> args = {PLCSIM_PATH, "--link", m_link.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);

        // The shell: leads the session, owns the terminal in the foreground,
        // runs plcsim in a group of its own and reports how it found it.
        const pid_t shell = ::fork();
        ASSERT_GE(shell, 0);
        if (shell == 0) {
            ::setsid();
            const int tty = ::open(seatName, O_RDWR); // the session's terminal
            if (tty < 0) {
                ::_exit(10);
            }
            const pid_t sim = ::fork();
            if (sim == 0) {
                ::setpgid(0, 0);
                ::dup2(tty, STDIN_FILENO);
                ::dup2(out[1], STDOUT_FILENO);
                ::execv(argv[0], argv.data());
                ::_exit(127);
            }
            ::setpgid(sim, sim);
            // Reports 3 as soon as plcsim stops, else 0 (running) or 4
            // (ended) when the test asks.
            int code = 0;
            for (;;) {
                int status = 0;
                const pid_t seen = ::waitpid(sim, &status, WNOHANG | WUNTRACED);
                if (seen == sim) {
                    code = WIFSTOPPED(status) ? 3 : 4;
                    break;
                }
                pollfd asked{report[0], POLLIN, 0};
                if (::poll(&asked, 1, 5) > 0) {
                    break;
                }
            }
            ::kill(sim, SIGKILL);
            ::waitpid(sim, nullptr, 0);
            ::_exit(code);
        }
        ::close(out[1]);
        ::close(report[0]);
        const std::string ready = ReadUntil(out[0], '\n');
        ASSERT_TRUE(ready.starts_with("ready /dev/")) << ready;
        const std::string typed = "plcmon --port COM2=/tmp/plc\n";
        ASSERT_EQ(::write(terminal, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
        int status = 0;
        if (c.stops) {
            // The shell reports at once when plcsim stops; it is asked only
            // if plcsim, against expectation, never does.
            const auto deadline = Clock::now() + kPatience;
            while (::waitpid(shell, &status, WNOHANG) == 0 && Clock::now() < deadline) {
                ::usleep(5'000);
            }
            if (Clock::now() >= deadline) {
                ASSERT_EQ(::write(report[1], "x", 1), 1);
                ASSERT_EQ(::waitpid(shell, &status, 0), shell);
            }
        } else {
            // Answering a request sent after the typed line shows plcsim
            // went past that line without reading it.
            m_slavePath = ready.substr(6, ready.size() - 7);
            OpenSlave();
            ExpectWellFormedRead(Ask("@00RR0000000141*\r"));
            ::close(m_slave);
            m_slave = -1;
            ASSERT_EQ(::write(report[1], "x", 1), 1);
            ASSERT_EQ(::waitpid(shell, &status, 0), shell);
        }
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.stops ? 3 : 0);
        for (const int fd : {out[0], report[1], terminal}) {
            ::close(fd);
        }
    }
}

} // namespace
