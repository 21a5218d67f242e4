// The built plcsim program over its own pseudo-terminal.
#include "link/Trama.h"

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
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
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
        char tmpl[] = "/tmp/plcsim-test-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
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
    void Start(std::vector<std::string> args) {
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
        posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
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

} // namespace
