/*
 * Opens a pseudo-terminal pair, makes both ends raw and drives the master with reads and writes
 * bounded by a deadline. The transfers try the descriptor first and poll only when it has nothing
 * to give or no room, recomputing the time left on each round. Closed ends are marked -1, which
 * the transfers check before touching the master.
 */
#include "support/Pty.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace plcmon::testsupport {

namespace {

using Steady = std::chrono::steady_clock;

// Reads errno, so nothing that may change it can come between the failed call and this one.
[[noreturn]] void Raise(const std::string& what) {
    throw std::runtime_error("Pty: " + what + ": " + std::strerror(errno));
}

void MakeRaw(int fd, const char* which) {
    termios t = {};
    if (::tcgetattr(fd, &t) != 0) {
        Raise(std::string("tcgetattr ") + which);
    }
    ::cfmakeraw(&t);
    if (::tcsetattr(fd, TCSANOW, &t) != 0) {
        Raise(std::string("tcsetattr ") + which);
    }
}

int MsLeft(Steady::time_point end) {
    // Rounds up, so 0 means the deadline has really passed: 0.3 ms left gives 1, where truncation
    // would give up early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Steady::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

Pty::Pty() {
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_master < 0) {
        Raise("posix_openpt");
    }
    char name[128];
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0 ||
        ::ptsname_r(m_master, name, sizeof name) != 0) {
        // close() may overwrite errno, which Raise still needs. The destructor does not run when a
        // constructor throws, so the master is closed by hand.
        const int err = errno;
        ::close(m_master);
        errno = err;
        Raise("grantpt/unlockpt/ptsname");
    }
    m_slavePath = name;
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_slave < 0) {
        const int err = errno;
        ::close(m_master);
        errno = err;
        Raise("open " + m_slavePath);
    }
    MakeRaw(m_slave, "slave");
    MakeRaw(m_master, "master");
}

Pty::~Pty() {
    CloseSlave();
    CloseMaster();
}

bool Pty::WriteMaster(std::string_view data, std::chrono::milliseconds deadline) {
    const auto end = Steady::now() + deadline;
    while (!data.empty()) {
        if (m_master < 0) {
            return false;
        }
        // The write comes before the deadline check, so even a deadline of 0 gets one attempt.
        const ssize_t n = ::write(m_master, data.data(), data.size());
        if (n > 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN) {
            return false;
        }
        const int left = MsLeft(end);
        if (left == 0) {
            return false;
        }
        // Naps last at most 20 ms, after which the write is tried again whatever poll reported.
        pollfd p = {m_master, POLLOUT, 0};
        ::poll(&p, 1, std::min(left, 20));
    }
    return true;
}

std::string Pty::ReadMaster(std::size_t count, std::chrono::milliseconds deadline) {
    std::string got;
    const auto end = Steady::now() + deadline;
    while (got.size() < count && m_master >= 0) {
        char buffer[512];
        // Never asks for more than is missing, so later bytes stay in the terminal for the next
        // read: a count of 600 reads at most 512, then the rest.
        const std::size_t want = std::min(sizeof buffer, count - got.size());
        const ssize_t n = ::read(m_master, buffer, want);
        if (n > 0) {
            got.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        const int left = MsLeft(end);
        if (left == 0) {
            break;
        }
        // EAGAIN: wait for data. EIO: no slave open at the moment; poll
        // would report POLLHUP at once, so wait in short naps instead.
        pollfd p = {m_master, POLLIN, 0};
        if (n < 0 && errno == EIO) {
            ::poll(nullptr, 0, std::min(left, 5));
        } else {
            ::poll(&p, 1, left);
        }
    }
    return got;
}

std::string Pty::ReadMasterUntil(char terminator, std::chrono::milliseconds deadline) {
    std::string got;
    const auto end = Steady::now() + deadline;
    // Goes byte by byte so that nothing after the terminator is consumed. The single deadline
    // covers the whole line, each read getting only what is left of it.
    while (got.empty() || got.back() != terminator) {
        const int left = MsLeft(end);
        if (left == 0) {
            break;
        }
        const std::string one = ReadMaster(1, std::chrono::milliseconds(left));
        // Empty means that time ran out or the master is closed; what came so far is returned
        // without its terminator.
        if (one.empty()) {
            break;
        }
        got += one;
    }
    return got;
}

std::string Pty::DrainMaster() {
    std::string got;
    char buffer[512];
    ssize_t n;
    // The master is non-blocking, so an empty queue makes read fail and ends the loop.
    while (m_master >= 0 && (n = ::read(m_master, buffer, sizeof buffer)) > 0) {
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

void Pty::CloseMaster() {
    if (m_master >= 0) {
        ::close(m_master);
        // Marking it closed makes a second call, such as the destructor's, do nothing instead of
        // closing a descriptor number that may have been reused.
        m_master = -1;
    }
}

void Pty::CloseSlave() {
    if (m_slave >= 0) {
        ::close(m_slave);
        m_slave = -1;
    }
}

} // namespace plcmon::testsupport
