/*
 * Runs a program as a child with its standard streams on pipes, and puts time limits on waiting
 * for it. The constructor spawns it; ReadLine and Finish both append to the same output buffer, so
 * lines already handed out remain in the full text. Finish collects the rest and reaps the child,
 * after which its pid is forgotten and signals do nothing. A child not reaped by then is killed by
 * the destructor.
 */
#include "Process.h"

#include <sstream>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace plcmon::testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// Never negative: poll takes a negative time-out as waiting without limit.
int LeftMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

// Appends what `fd` holds; false at the end of the stream.
bool Drain(int fd, std::string& into) {
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
        into.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    // An interrupted or empty read is not the end; any other error is treated as one.
    return n < 0 && (errno == EINTR || errno == EAGAIN);
}

void CloseFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        // poll skips negative descriptors, and a second close does nothing.
        fd = -1;
    }
}

} // namespace

Process::Process(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv) {
        args.push_back(a.data());
    }
    args.push_back(nullptr);
    std::array<int, 2> in{}, out{}, err{};
    // Close-on-exec keeps the parent's ends out of the child; the dup2 copies lose the flag and
    // stay open.
    if (::pipe2(in.data(), O_CLOEXEC) != 0 || ::pipe2(out.data(), O_CLOEXEC) != 0 ||
        ::pipe2(err.data(), O_CLOEXEC) != 0) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, so the child gets the default SIGPIPE whatever
    // the test process does.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    if (::posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ) == 0) {
        m_pid = pid;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // The parent's copies of the child's ends are closed by now; otherwise the outputs would never
    // reach their end.
    m_in = in[1];
    m_outFd = out[0];
    m_errFd = err[0];
}

Process::~Process() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    CloseFd(m_in);
    CloseFd(m_outFd);
    CloseFd(m_errFd);
}

void Process::Signal(int signal) const {
    if (m_pid > 0) {
        ::kill(m_pid, signal);
    }
}

void Process::CloseOutput() {
    CloseFd(m_outFd);
}

void Process::CloseErrors() {
    CloseFd(m_errFd);
}

// Returns the line with its newline, or on time-out or end of output whatever is left, possibly
// nothing.
std::string Process::ReadLine(std::chrono::milliseconds patience) {
    const auto deadline = Clock::now() + patience;
    for (;;) {
        const auto newline = m_out.find('\n', m_lineStart);
        if (newline != std::string::npos) {
            std::string line = m_out.substr(m_lineStart, newline + 1 - m_lineStart);
            m_lineStart = newline + 1;
            return line;
        }
        pollfd p{m_outFd, POLLIN, 0};
        if (m_outFd < 0 || ::poll(&p, 1, LeftMs(deadline)) <= 0 || !Drain(m_outFd, m_out)) {
            std::string rest = m_out.substr(m_lineStart);
            m_lineStart = m_out.size();
            return rest;
        }
    }
}

// Empty if the child never started, ran past the deadline, died by a signal or was already reaped.
std::optional<int> Process::Finish(std::chrono::milliseconds patience) {
    if (m_pid <= 0) {
        return std::nullopt;
    }
    const auto deadline = Clock::now() + patience;
    CloseFd(m_in);
    // Both pipes are watched together: a child blocked on a full one would never finish the other.
    while ((m_outFd >= 0 || m_errFd >= 0) && Clock::now() < deadline) {
        std::array<pollfd, 2> p{{{m_outFd, POLLIN, 0}, {m_errFd, POLLIN, 0}}};
        if (::poll(p.data(), p.size(), LeftMs(deadline)) <= 0) {
            break;
        }
        if (p[0].revents != 0 && !Drain(m_outFd, m_out)) {
            CloseFd(m_outFd);
        }
        if (p[1].revents != 0 && !Drain(m_errFd, m_err)) {
            CloseFd(m_errFd);
        }
    }
    int status = 0;
    pid_t done = 0;
    // WNOHANG with short sleeps keeps the deadline in force; a blocking wait would not.
    while ((done = ::waitpid(m_pid, &status, WNOHANG)) == 0 && Clock::now() < deadline) {
        ::usleep(10'000);
    }
    if (done != m_pid) {
        return std::nullopt; // the destructor kills it
    }
    m_pid = -1;
    if (!WIFEXITED(status)) {
        return std::nullopt;
    }
    return WEXITSTATUS(status);
}

Result RunToEnd(std::vector<std::string> argv, std::chrono::milliseconds patience) {
    Process p(std::move(argv));
    Result r;
    // Must come before Out() and Err(), since it is what reads the pipes.
    r.status = p.Finish(patience);
    r.out = p.Out();
    r.err = p.Err();
    return r;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

} // namespace plcmon::testsupport
