#include "platform/QuitRequest.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace plcmon::platform {

namespace {

// What the signal handler touches: lock-free atomics only.
std::atomic<bool> g_pending{false};
std::atomic<int> g_writeFd{-1};
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

void RequestFromAnywhere() {
    // One byte per request: the first request writes it, later ones find the
    // flag set and leave the pipe alone, so it never fills.
    if (g_pending.exchange(true)) {
        return;
    }
    const int fd = g_writeFd.load();
    if (fd >= 0) {
        const char byte = 'q';
        ssize_t r;
        do {
            r = ::write(fd, &byte, 1);
        } while (r < 0 && errno == EINTR);
    }
}

extern "C" void OnQuitSignal(int) {
    const int saved = errno;
    RequestFromAnywhere();
    errno = saved;
}

} // namespace

QuitRequest& QuitRequest::Instance() {
    static QuitRequest instance;
    return instance;
}

QuitRequest::QuitRequest() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("plcmon: quit pipe");
        std::abort(); // no pipe, no way to wake a waiting poll: nothing sensible to go on with
    }
    m_readFd = fds[0];
    m_writeFd = fds[1];
    g_writeFd.store(m_writeFd);
}

QuitRequest::~QuitRequest() {
    // A signal after this point only sets the flag.
    g_writeFd.store(-1);
    ::close(m_writeFd);
    ::close(m_readFd);
}

void QuitRequest::Request() {
    RequestFromAnywhere();
}

bool QuitRequest::Pending() const {
    return g_pending.load();
}

void QuitRequest::InstallSignalHandlers() {
    struct sigaction action = {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
}

void QuitRequest::IgnoreBrokenPipe() {
    struct sigaction action = {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
}

void QuitRequest::ResetForTests() {
    g_pending.store(false);
    char buffer[64];
    while (::read(m_readFd, buffer, sizeof buffer) > 0) {
    }
}

} // namespace plcmon::platform
