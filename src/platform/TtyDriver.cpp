/*
 * Turns the old integer-id port calls into termios calls on Linux ttys. OpenComm claims an entry
 * of m_slots and returns its index as the id; the calls that take an id look the entry up with
 * Find, and those that need a working device pass through Ready, which reopens one that went away.
 * A read, write, queue count or flush that meets a dead device calls MarkGone, and that flag is
 * what sends the next call into Reopen. Failures leave their text in m_lastError. CloseComm
 * drains, restores the settings and frees the entry for reuse.
 */
#include "platform/TtyDriver.h"

#include "platform/Deadline.h"
#include "platform/QuitRequest.h"
#include "platform/TtyOpen.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <tuple>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace plcmon::platform {

using namespace tty;

TtyDriver::TtyDriver(Clock& clock) : m_clock(&clock) {}

// CloseComm resets entries but never shrinks m_slots, so the indexes stay valid through the loop.
// Each port with output still queued may hold the destructor up for its drain time.
TtyDriver::~TtyDriver() {
    for (std::size_t id = 0; id < m_slots.size(); ++id) {
        if (m_slots[id].used) {
            CloseComm(static_cast<int>(id));
        }
    }
}

TtyDriver::Slot* TtyDriver::Find(int id) {
    if (id < 0 || static_cast<std::size_t>(id) >= m_slots.size() ||
        !m_slots[static_cast<std::size_t>(id)].used) {
        // The text is set here, so callers only have to return IE_NOPEN.
        m_lastError = "id " + std::to_string(id) + ": no port open with this id";
        return nullptr;
    }
    return &m_slots[static_cast<std::size_t>(id)];
}

// Unlike the other overload this one leaves m_lastError alone, so a mere query does not replace
// the text of an earlier failure.
const TtyDriver::Slot* TtyDriver::Find(int id) const {
    if (id < 0 || static_cast<std::size_t>(id) >= m_slots.size() ||
        !m_slots[static_cast<std::size_t>(id)].used) {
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

int TtyDriver::OpenComm(const std::string& name, std::uint16_t /*inQueue*/, std::uint16_t /*outQueue*/) {
    // The queue sizes are the kernel's business here.
    const auto mapped = m_ports.Path(name);
    if (!mapped) {
        return Fail(IE_DEFAULT, "\"" + name + "\": not a port name (COM1 to COM8)");
    }
    const std::string& path = *mapped;

    // Held to the end of the function: the path test, the open and AddHeld must be one step, or
    // two threads could both find the same path free.
    const auto held = LockHeld();
    if (HeldPath(path)) {
        return Fail(IE_OPEN, path + ": already open in this program");
    }
    auto free = std::find_if(m_slots.begin(), m_slots.end(), [](const Slot& s) { return !s.used; });
    // With 256 entries all in use the next id would be 256, which no longer fits the one-byte Id
    // of a DCB; 255 is the last one given out.
    if (free == m_slots.end() && m_slots.size() > 255) {
        return Fail(IE_DEFAULT, path + ": too many ports open");
    }
    // The table is changed only after the open succeeds, so a refused port leaves no half-filled
    // entry. OpenDevice writes m_lastError itself.
    Device opened;
    if (const int result = OpenDevice(path, nullptr, opened, m_lastError); result < 0) {
        return result;
    }
    // Growing the vector may move its entries, so the reference to the slot is taken only
    // afterwards.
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
    // The speed found on the device serves the time estimates until SetCommState sets another.
    slot.baudRate = kernel::DecodeLine(opened.saved).baudRate;
    AddHeld(path, opened.device);
    return static_cast<int>(free - m_slots.begin());
}

// Only the first call for a loss has an effect. The entry stays used and its path stays in the
// held table, so the id remains valid and no other open in this process can take the path
// meanwhile.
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

// Prepares the new descriptor completely before touching the slot. On failure the slot is still
// gone, with any dead descriptor still held, and the next call can try again.
bool TtyDriver::Reopen(Slot& slot) {
    const auto held = LockHeld();
    Device opened;
    const Own own{slot.fd, slot.device};
    if (OpenDevice(slot.path, &own, opened, m_lastError) < 0) {
        return false;
    }
    if (slot.configured) {
        // Works on a copy, so opened.saved keeps the settings as found for the close.
        kernel::KTermios t = opened.saved;
        if (kernel::BuildRawTermios(slot.dcb, t) < 0 || kernel::SetTermios(opened.fd, t) != 0) {
            // Copied before LetGo, whose own system calls may overwrite errno.
            const int err = errno;
            LetGo(opened.fd);
            Fail(IE_DEFAULT, slot.path + ": setting the line again (TCSETS2)", err);
            return false;
        }
    }
    if (slot.fd >= 0) {
        LetGo(slot.fd); // the dead pty slave we held on to
    }
    MoveHeld(slot.path, opened.device);
    slot.fd = opened.fd;
    slot.device = opened.device;
    slot.saved = opened.saved; // this device's own settings go back at close
    slot.gone = false;
    return true;
}

// Must come before any use of slot.fd, which may be -1 while the device is gone and may be a
// different number after a reopen.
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
    // Remembered only once the kernel has accepted the line, so a refused DCB is never applied by
    // a later Reopen.
    slot->baudRate = dcb.BaudRate;
    slot->dcb = dcb;
    slot->configured = true;
    return 0;
}

// Returns the bytes taken, which may be fewer than asked: if 4 of 10 fit, the result is 4 and the
// caller must send the other 6. A full buffer gives 0, not an error, though LastError is set in
// both cases.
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

// A result of 0 means nothing has arrived yet, or count was 0; a hang-up is a negative result, so
// callers can tell the two apart.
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

// The counts are zeroed before the first check, so a failed call never leaves old ones in stat.
// With a null stat the queues are still queried, which makes the call a test of the device.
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
    for (auto [request, count, what] :
         {std::tuple{FIONREAD, &in, "FIONREAD"}, {TIOCOUTQ, &out, "TIOCOUTQ"}}) {
        if (QueueCount(slot->fd, request, count) != 0) {
            const int err = errno;
            if (DeviceGoneErrno(err)) {
                MarkGone(*slot);
            }
            return Fail(IE_DEFAULT, slot->path + ": " + what, err);
        }
    }
    if (stat) {
        // Capped rather than cut to 16 bits: 70000 queued bytes read as 65535, where a plain cast
        // would give 4464.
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
    // Queue 0 discards unsent output, queue 1 discards unread input.
    if (::tcflush(slot->fd, queue == 0 ? TCOFLUSH : TCIFLUSH) != 0) {
        const int err = errno;
        if (DeviceGoneErrno(err)) {
            MarkGone(*slot);
        }
        return Fail(IE_DEFAULT, slot->path + ": tcflush", err);
    }
    return 0;
}

// The id is free afterwards even when restoring the settings fails and a negative code is
// returned, so the call must not be repeated. A device that is gone is not reopened just to be
// closed.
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
            // The limit is the estimated line time of the queued bytes plus 100 ms, so output
            // stopped by flow control cannot hold the close up indefinitely.
            const Deadline deadline(std::chrono::milliseconds(100 + LineMs(slot->baudRate, out)));
            while (QueueCount(slot->fd, TIOCOUTQ, &out) == 0 && out > 0 && !deadline.Passed()) {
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

// Takes the held lock itself, so it must not be called with that lock held: the mutex is not
// recursive. The path leaves the table only after the descriptor is closed, and the slot is reset
// last because RemoveHeld needs its path.
void TtyDriver::Release(Slot& slot) {
    if (slot.fd >= 0) {
        LetGo(slot.fd);
    }
    {
        const auto held = LockHeld();
        RemoveHeld(slot.path);
    }
    slot = Slot{};
}

bool TtyDriver::QuitPending() {
    return QuitRequest::Instance().Pending();
}

// The descriptor is only stored: closing the port forgets it without closing it, and a reopen
// keeps it.
void TtyDriver::SetWakeFd(int id, int fd) {
    if (Slot* slot = Find(id)) {
        slot->wakeFd = fd;
    }
}

// Asks the device rather than returning the stored dcb, so it also shows changes made from outside
// this driver.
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

// Reports what earlier calls found without probing the device, so a loss no call has met yet still
// reads false, as does an id that is not open.
bool TtyDriver::DeviceGone(int id) const {
    const Slot* slot = Find(id);
    return slot != nullptr && slot->gone;
}

// Built on first use; its destructor at normal program exit closes the ports still open.
TtyDriver& DefaultTtyDriver() {
    static TtyDriver driver;
    return driver;
}

CommDriver& DefaultDriver() {
    return DefaultTtyDriver();
}

} // namespace plcmon::platform
