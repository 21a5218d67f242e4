#include "platform/TtyOpen.h"

#include "platform/TtyDriver.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace plcmon::platform::tty {

namespace {

struct Held {
    std::string path;
    std::uint64_t device;
};
std::mutex g_heldMutex;
std::vector<Held> g_held;

// An open() being taken through its checks: closes the descriptor (and
// clears the exclusive flag it set) unless it is kept.
class Opening {
  public:
    explicit Opening(int fd) : m_fd(fd) {}
    ~Opening() {
        if (m_fd >= 0) {
            if (m_exclusive) {
                ::ioctl(m_fd, TIOCNXCL);
            }
            ::close(m_fd);
        }
    }
    Opening(const Opening&) = delete;
    Opening& operator=(const Opening&) = delete;
    int Fd() const { return m_fd; }
    void SetExclusive() { m_exclusive = true; }
    int Keep() { return std::exchange(m_fd, -1); }

  private:
    int m_fd;
    bool m_exclusive = false;
};

} // namespace

std::unique_lock<std::mutex> LockHeld() {
    return std::unique_lock(g_heldMutex);
}

bool HeldPath(const std::string& path) {
    return std::any_of(g_held.begin(), g_held.end(), [&](const Held& held) { return held.path == path; });
}

void AddHeld(const std::string& path, std::uint64_t device) {
    g_held.push_back(Held{path, device});
}

void MoveHeld(const std::string& path, std::uint64_t device) {
    for (Held& held : g_held) {
        if (held.path == path) {
            held.device = device;
        }
    }
}

void RemoveHeld(const std::string& path) {
    std::erase_if(g_held, [&](const Held& held) { return held.path == path; });
}

const std::string* FindHeld(const std::string& path, std::uint64_t device) {
    for (const Held& held : g_held) {
        if (held.path == path || (device != 0 && held.device == device)) {
            return &held.path;
        }
    }
    return nullptr;
}

Verdict Examine(const std::string& path, const Own* own, bool take, Device& out) {
    const std::string& who = path; // the caller names the port; we name the device
    const auto refuse = [&](Obstacle obstacle, const std::string& what, int err = 0) {
        return Verdict{obstacle, err,
                       err != 0 ? who + ": " + what + ": " + ErrnoText(err) : who + ": " + what};
    };
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return refuse(Obstacle::OpenFailed, "open", errno);
    }
    Opening opening(fd);

    if (!::isatty(fd)) {
        return refuse(Obstacle::NotTerminal, "not a terminal", errno);
    }
    struct stat st = {};
    if (::fstat(fd, &st) != 0) {
        return refuse(Obstacle::Failed, "fstat", errno);
    }
    const auto device = static_cast<std::uint64_t>(st.st_rdev);
    for (const Held& held : g_held) {
        if (own != nullptr && held.path == path) {
            continue; // our own entry: the port is still open for its caller
        }
        if (held.path == path || held.device == device) {
            return refuse(Obstacle::HeldHere,
                          "the same device is already open in this program as " + held.path);
        }
    }

    // Our own terminal, hung up and back: the flag and the lock on it are
    // the dead descriptor's, which can no longer clear the flag itself. It
    // stays open (holding the number) until the new one is in its place.
    const bool ours = own != nullptr && own->fd >= 0 && own->device == device;
    if (ours) {
        ::flock(own->fd, LOCK_UN);
    }
    // Root passes TIOCEXCL: a device another program set exclusive is busy
    // for us too, as it would be for anyone else.
    int exclusive = 0;
    if (!ours && ::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
        return refuse(Obstacle::Busy, "held exclusively (TIOCEXCL) by another program");
    }
    // A look only tests the lock: it goes with the descriptor's close.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        if (err == EWOULDBLOCK) {
            return refuse(Obstacle::Busy, "locked (flock) by another program");
        }
        return refuse(Obstacle::Failed, "flock", err);
    }
    if (take) {
        if (::ioctl(fd, TIOCEXCL) != 0) {
            return refuse(Obstacle::Failed, "TIOCEXCL", errno);
        }
        opening.SetExclusive();
    }

    // A ttyS entry without a UART behind it opens, then fails every I/O.
    serial_struct serial = {};
    if (::ioctl(fd, TIOCGSERIAL, &serial) == 0 && serial.type == PORT_UNKNOWN) {
        return refuse(Obstacle::NoUart, "no UART at this port");
    }
    if (!take) {
        return Verdict{Obstacle::None, 0, who + ": free"};
    }

    if (kernel::GetTermios(fd, out.saved) != 0) {
        return refuse(Obstacle::Failed, "TCGETS2", errno);
    }
    out.device = device;
    out.fd = opening.Keep();
    return Verdict{Obstacle::None, 0, {}};
}

int OpenDevice(const std::string& path, const Own* own, Device& out, std::string& error) {
    const Verdict verdict = Examine(path, own, true, out);
    error = verdict.error;
    switch (verdict.obstacle) {
    case Obstacle::None:
        return 0;
    case Obstacle::OpenFailed:
        return OpenResultForErrno(verdict.err);
    case Obstacle::HeldHere:
    case Obstacle::Busy:
        return IE_OPEN;
    case Obstacle::NoUart:
        return IE_HARDWARE;
    case Obstacle::NotTerminal:
    case Obstacle::Failed:
        break;
    }
    return IE_DEFAULT;
}

void LetGo(int fd) {
    ::ioctl(fd, TIOCNXCL); // a pty keeps the flag after the last close
    ::flock(fd, LOCK_UN);
    ::close(fd);
}

bool DeviceGoneErrno(int err) {
    return err == EIO || err == ENXIO || err == ENODEV;
}

bool IsPtySlave(std::uint64_t device) {
    const unsigned int m = ::major(static_cast<dev_t>(device));
    return m >= 136 && m < 144; // UNIX98_PTY_SLAVE_MAJOR and its 7 followers
}

int QueueCount(int fd, unsigned long request, int* count) {
    int n = 0;
    if (::ioctl(fd, request, &n) != 0) {
        return -1;
    }
    *count = std::max(n, 0);
    return 0;
}

std::string ErrnoText(int err) {
    return std::strerror(err);
}

} // namespace plcmon::platform::tty

namespace plcmon::platform {

int OpenResultForErrno(int err) {
    switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return IE_HARDWARE;
    case EBUSY:
    case EWOULDBLOCK:
        return IE_OPEN;
    default:
        return IE_DEFAULT;
    }
}

} // namespace plcmon::platform
