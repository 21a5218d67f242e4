#include "platform/TtyDriver.h"

#include "platform/QuitRequest.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <tuple>
#include <utility>

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace plcmon::platform {

namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

// The devices held by this process, whichever TtyDriver holds them: by the
// path they were opened through and by device number (so a second path to
// the same device, a symlink say, is caught too).
struct Held {
    std::string path;
    std::uint64_t device;
};
std::mutex g_heldMutex;
std::vector<Held> g_held;

const Held* FindHeld(const std::string& path, std::uint64_t device, bool byDevice) {
    for (const Held& held : g_held) {
        if (held.path == path || (byDevice && held.device == device)) {
            return &held;
        }
    }
    return nullptr;
}

std::string ErrnoText(int err) {
    return std::strerror(err);
}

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

// Milliseconds one character takes on the line: start bit, 8 data bits,
// parity and 2 stop bits at most.
double CharMs(std::uint32_t baudRate) {
    return baudRate > 0 ? 12000.0 / baudRate : 1.25;
}

int RemainingMs(SteadyTime deadline) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
        return 0;
    }
    // Rounded up, so the last poll does not end a fraction early and spin.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<long long>(ms, 1000LL * 3600));
}

int QueueCount(int fd, unsigned long request, int* count) {
    int n = 0;
    if (::ioctl(fd, request, &n) != 0) {
        return -1;
    }
    *count = std::max(n, 0);
    return 0;
}

// The errors of a device that has gone away (unplugged, the far end of a
// pseudo-terminal closed): not "try again", not a bad argument.
bool DeviceGoneErrno(int err) {
    return err == EIO || err == ENXIO || err == ENODEV;
}

bool IsPtySlave(std::uint64_t device) {
    const unsigned int m = ::major(static_cast<dev_t>(device));
    return m >= 136 && m < 144; // UNIX98_PTY_SLAVE_MAJOR and its 7 followers
}

// Lets go of a descriptor this driver opened and took exclusively.
void LetGo(int fd) {
    ::ioctl(fd, TIOCNXCL); // a pty keeps the flag after the last close
    ::flock(fd, LOCK_UN);
    ::close(fd);
}

} // namespace

std::optional<std::string> HeldInThisProcess(const std::string& path, std::uint64_t device) {
    std::lock_guard lock(g_heldMutex);
    if (const Held* held = FindHeld(path, device, device != 0)) {
        return held->path;
    }
    return std::nullopt;
}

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

TtyDriver::TtyDriver(Clock& clock) : m_clock(&clock) {}

TtyDriver::~TtyDriver() {
    for (std::size_t id = 0; id < m_slots.size(); ++id) {
        if (m_slots[id].used) {
            CloseComm(static_cast<int>(id));
        }
    }
}

TtyDriver::Slot* TtyDriver::Find(int id) {
    if (id < 0 || static_cast<std::size_t>(id) >= m_slots.size() || !m_slots[static_cast<std::size_t>(id)].used) {
        m_lastError = "id " + std::to_string(id) + ": no port open with this id";
        return nullptr;
    }
    return &m_slots[static_cast<std::size_t>(id)];
}

const TtyDriver::Slot* TtyDriver::Find(int id) const {
    if (id < 0 || static_cast<std::size_t>(id) >= m_slots.size() || !m_slots[static_cast<std::size_t>(id)].used) {
        return nullptr;
    }
    return &m_slots[static_cast<std::size_t>(id)];
}

int TtyDriver::Fail(int result, const std::string& what, int err) {
    m_lastError = what + ": " + ErrnoText(err);
    return result;
}

int TtyDriver::Fail(int result, const std::string& what) {
    m_lastError = what;
    return result;
}

int TtyDriver::OpenDevice(const std::string& path, const Slot* own, Device& out) {
    const std::string& who = path; // the caller names the port; we name the device
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int err = errno;
        return Fail(OpenResultForErrno(err), who + ": open", err);
    }
    Opening opening(fd);

    if (!::isatty(fd)) {
        return Fail(IE_DEFAULT, who + ": not a terminal", errno);
    }
    struct stat st = {};
    if (::fstat(fd, &st) != 0) {
        return Fail(IE_DEFAULT, who + ": fstat", errno);
    }
    const auto device = static_cast<std::uint64_t>(st.st_rdev);
    for (const Held& held : g_held) {
        if (own != nullptr && held.path == path) {
            continue; // our own entry: the port is still open for its caller
        }
        if (held.path == path || held.device == device) {
            return Fail(IE_OPEN, who + ": the same device is already open in this program as " + held.path);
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
        return Fail(IE_OPEN, who + ": held exclusively (TIOCEXCL) by another program");
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        if (err == EWOULDBLOCK) {
            return Fail(IE_OPEN, who + ": locked (flock) by another program");
        }
        return Fail(IE_DEFAULT, who + ": flock", err);
    }
    if (::ioctl(fd, TIOCEXCL) != 0) {
        return Fail(IE_DEFAULT, who + ": TIOCEXCL", errno);
    }
    opening.SetExclusive();

    // A ttyS entry without a UART behind it opens, then fails every I/O.
    serial_struct serial = {};
    if (::ioctl(fd, TIOCGSERIAL, &serial) == 0 && serial.type == PORT_UNKNOWN) {
        return Fail(IE_HARDWARE, who + ": no UART at this port");
    }

    if (kernel::GetTermios(fd, out.saved) != 0) {
        return Fail(IE_DEFAULT, who + ": TCGETS2", errno);
    }
    out.device = device;
    out.fd = opening.Keep();
    return 0;
}

int TtyDriver::OpenComm(const std::string& name, std::uint16_t /*inQueue*/, std::uint16_t /*outQueue*/) {
    // The queue sizes are the kernel's business here.
    const auto mapped = m_ports.Path(name);
    if (!mapped) {
        return Fail(IE_DEFAULT, "\"" + name + "\": not a port name (COM1 to COM8)");
    }
    const std::string& path = *mapped;

    std::lock_guard lock(g_heldMutex);
    if (FindHeld(path, 0, false)) {
        return Fail(IE_OPEN, path + ": already open in this program");
    }
    auto free = std::find_if(m_slots.begin(), m_slots.end(), [](const Slot& s) { return !s.used; });
    if (free == m_slots.end() && m_slots.size() > 255) {
        return Fail(IE_DEFAULT, path + ": too many ports open");
    }
    Device opened;
    if (const int result = OpenDevice(path, nullptr, opened); result < 0) {
        return result;
    }
    if (free == m_slots.end()) {
        free = m_slots.insert(m_slots.end(), Slot{});
    }
    Slot& slot = *free;
    slot = Slot{};
    slot.used = true;
    slot.fd = opened.fd;
    slot.path = path;
    slot.device = opened.device;
    slot.saved = opened.saved;
    slot.baudRate = kernel::DecodeLine(opened.saved).baudRate;
    g_held.push_back(Held{path, opened.device});
    return static_cast<int>(free - m_slots.begin());
}

void TtyDriver::MarkGone(Slot& slot) {
    if (slot.gone) {
        return;
    }
    slot.gone = true;
    if (slot.fd >= 0 && !IsPtySlave(slot.device)) {
        // Held open, a hot-plugged device would come back under another name.
        LetGo(slot.fd);
        slot.fd = -1;
    }
}

bool TtyDriver::Reopen(Slot& slot) {
    std::lock_guard lock(g_heldMutex);
    Device opened;
    if (OpenDevice(slot.path, &slot, opened) < 0) {
        return false;
    }
    if (slot.configured) {
        kernel::KTermios t = opened.saved;
        if (kernel::BuildRawTermios(slot.dcb, t) < 0 || kernel::SetTermios(opened.fd, t) != 0) {
            const int err = errno;
            LetGo(opened.fd);
            Fail(IE_DEFAULT, slot.path + ": setting the line again (TCSETS2)", err);
            return false;
        }
    }
    if (slot.fd >= 0) {
        LetGo(slot.fd); // the dead pty slave we held on to
    }
    for (Held& held : g_held) {
        if (held.path == slot.path) {
            held.device = opened.device;
        }
    }
    slot.fd = opened.fd;
    slot.device = opened.device;
    slot.saved = opened.saved; // this device's own settings go back at close
    slot.gone = false;
    return true;
}

bool TtyDriver::Ready(Slot& slot, const char* call) {
    if (!slot.gone || Reopen(slot)) {
        return true;
    }
    // The call fails as it would on the dead device; the detail says why.
    m_lastError = slot.path + ": " + call + ": the device is gone (" + m_lastError + ")";
    return false;
}

int TtyDriver::SetCommState(const DCB& dcb) {
    Slot* slot = Find(dcb.Id);
    if (!slot) {
        return IE_NOPEN;
    }
    if (!Ready(*slot, "set the line")) {
        return IE_DEFAULT;
    }
    const std::string& who = slot->path;
    kernel::KTermios t;
    if (kernel::GetTermios(slot->fd, t) != 0) {
        return Fail(IE_DEFAULT, who + ": TCGETS2", errno);
    }
    const int built = kernel::BuildRawTermios(dcb, t);
    if (built < 0) {
        return Fail(built, who + ": invalid line settings (BaudRate " + std::to_string(dcb.BaudRate) +
                               ", ByteSize " + std::to_string(dcb.ByteSize) + ", Parity " +
                               std::to_string(dcb.Parity) + ", StopBits " + std::to_string(dcb.StopBits) +
                               ")");
    }
    if (kernel::SetTermios(slot->fd, t) != 0) {
        return Fail(IE_DEFAULT, who + ": TCSETS2", errno);
    }
    slot->baudRate = dcb.BaudRate;
    slot->dcb = dcb;
    slot->configured = true;
    return 0;
}

int TtyDriver::WriteComm(int id, const char* data, int count) {
    Slot* slot = Find(id);
    if (!slot) {
        return IE_NOPEN;
    }
    if (count < 0) {
        return Fail(IE_DEFAULT, slot->path + ": write: negative count");
    }
    if (count == 0) {
        return 0;
    }
    if (!Ready(*slot, "write")) {
        return IE_DEFAULT;
    }
    for (;;) {
        const ssize_t written = ::write(slot->fd, data, static_cast<std::size_t>(count));
        if (written >= 0) {
            if (written < count) {
                m_lastError = slot->path + ": write: " + std::to_string(written) + " of " +
                              std::to_string(count) + " bytes taken (transmit buffer full)";
            }
            return static_cast<int>(written);
        }
        const int err = errno;
        if (err == EINTR) {
            continue;
        }
        if (err == EAGAIN || err == EWOULDBLOCK) {
            return Fail(0, slot->path + ": write: 0 of " + std::to_string(count) + " bytes taken", err);
        }
        if (DeviceGoneErrno(err)) {
            MarkGone(*slot);
        }
        return Fail(IE_DEFAULT, slot->path + ": write", err);
    }
}

int TtyDriver::ReadComm(int id, char* buffer, int count) {
    Slot* slot = Find(id);
    if (!slot) {
        return IE_NOPEN;
    }
    if (count < 0) {
        return Fail(IE_DEFAULT, slot->path + ": read: negative count");
    }
    if (count == 0) {
        return 0;
    }
    if (!Ready(*slot, "read")) {
        return IE_DEFAULT;
    }
    for (;;) {
        // VMIN 1 and VTIME 0 (see BuildRawTermios): with O_NONBLOCK "nothing
        // yet" is EAGAIN, and 0 is the end of file of a line that hung up.
        const ssize_t got = ::read(slot->fd, buffer, static_cast<std::size_t>(count));
        if (got > 0) {
            return static_cast<int>(got);
        }
        if (got == 0) {
            MarkGone(*slot);
            return Fail(IE_DEFAULT, slot->path + ": read: end of file (the line hung up)");
        }
        const int err = errno;
        if (err == EINTR) {
            continue;
        }
        if (err == EAGAIN || err == EWOULDBLOCK) {
            return 0;
        }
        if (DeviceGoneErrno(err)) {
            MarkGone(*slot);
        }
        return Fail(IE_DEFAULT, slot->path + ": read", err);
    }
}

int TtyDriver::GetCommError(int id, COMSTAT* stat) {
    if (stat) {
        *stat = COMSTAT{};
    }
    Slot* slot = Find(id);
    if (!slot) {
        return IE_NOPEN;
    }
    if (!Ready(*slot, "queue counts")) {
        return IE_DEFAULT;
    }
    int in = 0, out = 0;
    for (auto [request, count, what] : {std::tuple{FIONREAD, &in, "FIONREAD"}, {TIOCOUTQ, &out, "TIOCOUTQ"}}) {
        if (QueueCount(slot->fd, request, count) != 0) {
            const int err = errno;
            if (DeviceGoneErrno(err)) {
                MarkGone(*slot);
            }
            return Fail(IE_DEFAULT, slot->path + ": " + what, err);
        }
    }
    if (stat) {
        stat->cbInQue = static_cast<std::uint16_t>(std::min(in, 0xFFFF));
        stat->cbOutQue = static_cast<std::uint16_t>(std::min(out, 0xFFFF));
    }
    return 0;
}

int TtyDriver::FlushComm(int id, int queue) {
    Slot* slot = Find(id);
    if (!slot) {
        return IE_NOPEN;
    }
    if (queue != 0 && queue != 1) {
        return Fail(IE_DEFAULT, slot->path + ": flush: queue " + std::to_string(queue) + " (0 or 1)");
    }
    if (!Ready(*slot, "flush")) {
        return IE_DEFAULT;
    }
    if (::tcflush(slot->fd, queue == 0 ? TCOFLUSH : TCIFLUSH) != 0) {
        const int err = errno;
        if (DeviceGoneErrno(err)) {
            MarkGone(*slot);
        }
        return Fail(IE_DEFAULT, slot->path + ": tcflush", err);
    }
    return 0;
}

int TtyDriver::CloseComm(int id) {
    Slot* slot = Find(id);
    if (!slot) {
        return IE_NOPEN;
    }
    int result = 0;
    if (!slot->gone) {
        // close() waits until the output has left, up to the port's closing
        // wait (30 s): give what is queued its line time, then drop the rest
        // before the old settings (perhaps with flow control) come back.
        int out = 0;
        if (QueueCount(slot->fd, TIOCOUTQ, &out) == 0 && out > 0) {
            const auto lineTime =
                std::chrono::milliseconds(100 + static_cast<int>(CharMs(slot->baudRate) * out));
            const auto deadline = std::chrono::steady_clock::now() + lineTime;
            while (QueueCount(slot->fd, TIOCOUTQ, &out) == 0 && out > 0 &&
                   std::chrono::steady_clock::now() < deadline) {
                ::poll(nullptr, 0, 2);
            }
        }
        ::tcflush(slot->fd, TCOFLUSH);
        if (kernel::SetTermios(slot->fd, slot->saved) != 0) {
            result = Fail(IE_DEFAULT, slot->path + ": restoring the settings (TCSETS2)", errno);
        }
    }
    Release(*slot);
    return result;
}

void TtyDriver::Release(Slot& slot) {
    if (slot.fd >= 0) {
        LetGo(slot.fd);
    }
    {
        std::lock_guard lock(g_heldMutex);
        std::erase_if(g_held, [&](const Held& held) { return held.path == slot.path; });
    }
    slot = Slot{};
}

bool TtyDriver::QuitPending() {
    return QuitRequest::Instance().Pending();
}

void TtyDriver::WaitComm(int id, Espera what, int count, std::uint32_t ms) {
    Slot* slot = Find(id);
    if (!slot) {
        return;
    }
    QuitRequest& quit = QuitRequest::Instance();
    const SteadyTime deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The device, the quit pipe and the cancel request (poll skips fd -1).
    pollfd fds[3] = {{slot->fd, 0, 0}, {quit.Fd(), POLLIN, 0}, {slot->wakeFd, POLLIN, 0}};
    auto despertado = [&] { return (fds[2].revents & POLLIN) != 0; };

    if (!Ready(*slot, "wait")) {
        // Nothing comes in from a device that is not there (and nothing
        // leaves: the transmit count reads 0). A reader that re-tests would
        // spin on a wait that returns at once, so sleep out its time; its
        // read then reports the error, or finds the device back.
        if (what == Espera::Salida) {
            return;
        }
        while (!quit.Pending()) {
            const int left = RemainingMs(deadline);
            if (left == 0) {
                return;
            }
            fds[2].revents = 0;
            ::poll(&fds[1], 2, left);
            if (despertado()) {
                return;
            }
        }
        return;
    }
    fds[0].fd = slot->fd; // perhaps a new descriptor after a reopen

    bool readyButShort = false; // the device said readable, yet fewer than `count` are queued
    for (;;) {
        if (quit.Pending()) {
            return;
        }
        int queued = 0;
        if (QueueCount(slot->fd, what == Espera::Entrada ? FIONREAD : TIOCOUTQ, &queued) != 0) {
            if (DeviceGoneErrno(errno)) {
                MarkGone(*slot);
            }
            return;
        }
        int missing; // characters still to come (Entrada) or to leave (Salida)
        if (what == Espera::Entrada) {
            if (queued >= count) {
                return;
            }
            missing = count - queued;
        } else {
            if (queued == 0) {
                return;
            }
            missing = queued;
        }
        const int left = RemainingMs(deadline);
        if (left == 0) {
            return;
        }

        int timeout;
        if (what == Espera::Entrada && queued == 0 && !readyButShort) {
            fds[0].events = POLLIN; // sleep until something arrives
            timeout = left;
        } else {
            // Some have come, or the queue is draining: poll cannot wait for
            // "n more", so sleep about the line time of what is missing.
            fds[0].events = 0; // still woken by a hang-up
            const int lineMs = static_cast<int>(CharMs(slot->baudRate) * missing + 0.999);
            timeout = std::min(left, std::clamp(lineMs, 1, 100));
        }
        fds[0].revents = 0;
        fds[1].revents = 0;
        fds[2].revents = 0;
        const int ready = ::poll(fds, 3, timeout);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            MarkGone(*slot);
            return; // the next call reports it, or finds the device back
        }
        if (despertado()) {
            return; // the caller tests its cancel flag
        }
        if (fds[0].revents & POLLIN) {
            readyButShort = true; // from now on a short queue is waited for in slices
        }
    }
}

void TtyDriver::SetWakeFd(int id, int fd) {
    if (Slot* slot = Find(id)) {
        slot->wakeFd = fd;
    }
}

int TtyDriver::LeerAjustes(int id, LineSettings* out) {
    Slot* slot = Find(id);
    if (!slot) {
        return IE_NOPEN;
    }
    if (!Ready(*slot, "read the line")) {
        return IE_DEFAULT;
    }
    kernel::KTermios t;
    if (kernel::GetTermios(slot->fd, t) != 0) {
        return Fail(IE_DEFAULT, slot->path + ": TCGETS2", errno);
    }
    if (out) {
        *out = kernel::DecodeLine(t);
    }
    return 0;
}

std::string TtyDriver::DevicePath(int id) const {
    const Slot* slot = Find(id);
    return slot ? slot->path : std::string();
}

bool TtyDriver::DeviceGone(int id) const {
    const Slot* slot = Find(id);
    return slot != nullptr && slot->gone;
}

TtyDriver& DefaultTtyDriver() {
    static TtyDriver driver;
    return driver;
}

CommDriver& DefaultDriver() {
    return DefaultTtyDriver();
}

} // namespace plcmon::platform
