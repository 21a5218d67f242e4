// The driver's waits: they sleep in poll() on the device, the quit pipe and
// the cancel request, each pass re-testing the queue as the old loops did,
// so a 300 ms time-out costs no CPU.
#include "platform/Deadline.h"
#include "platform/QuitRequest.h"
#include "platform/TtyDriver.h"
#include "platform/TtyOpen.h"

#include <algorithm>
#include <cerrno>

#include <poll.h>
#include <sys/ioctl.h>

namespace plcmon::platform {

using namespace tty;

namespace {

// The descriptors one pass sleeps on; poll() skips an fd of -1.
struct WaitFds {
    enum { kDevice, kQuit, kWake };
    pollfd fds[3];

    WaitFds(int device, int quit, int wake) : fds{{device, 0, 0}, {quit, POLLIN, 0}, {wake, POLLIN, 0}} {}
    // poll() on the first `count` entries, from `first` on.
    int Poll(int first, int count, int timeoutMs) {
        for (pollfd& f : fds) {
            f.revents = 0;
        }
        return ::poll(&fds[first], static_cast<nfds_t>(count), timeoutMs);
    }
    bool Woken() const { return (fds[kWake].revents & POLLIN) != 0; }
    bool HungUp() const { return (fds[kDevice].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0; }
    bool Readable() const { return (fds[kDevice].revents & POLLIN) != 0; }
};

} // namespace

void TtyDriver::SleepGone(const Slot& slot, Espera what, std::uint32_t ms) {
    // Nothing comes in from a device that is not there (and nothing leaves:
    // the transmit count reads 0). A reader that re-tests would spin on a
    // wait that returns at once, so sleep out its time; its read then
    // reports the error, or finds the device back.
    if (what == Espera::Salida) {
        return;
    }
    QuitRequest& quit = QuitRequest::Instance();
    const Deadline deadline = Deadline::AfterMs(ms);
    WaitFds w(-1, quit.Fd(), slot.wakeFd);
    while (!quit.Pending()) {
        const int left = deadline.RemainingMs();
        if (left == 0) {
            return;
        }
        w.Poll(WaitFds::kQuit, 2, left);
        if (w.Woken()) {
            return;
        }
    }
}

void TtyDriver::WaitComm(int id, Espera what, int count, std::uint32_t ms) {
    Slot* slot = Find(id);
    if (!slot) {
        return;
    }
    if (!Ready(*slot, "wait")) {
        SleepGone(*slot, what, ms);
        return;
    }
    QuitRequest& quit = QuitRequest::Instance();
    const Deadline deadline = Deadline::AfterMs(ms);
    // The descriptor is read after Ready: perhaps a new one after a reopen.
    WaitFds w(slot->fd, quit.Fd(), slot->wakeFd);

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
        // Characters still to come (Entrada) or to leave (Salida).
        const int missing = what == Espera::Entrada ? count - queued : queued;
        if (missing <= 0) {
            return;
        }
        const int left = deadline.RemainingMs();
        if (left == 0) {
            return;
        }

        int timeout;
        if (what == Espera::Entrada && queued == 0 && !readyButShort) {
            w.fds[WaitFds::kDevice].events = POLLIN; // sleep until something arrives
            timeout = left;
        } else {
            // Some have come, or the queue is draining: poll cannot wait for
            // "n more", so sleep about the line time of what is missing.
            w.fds[WaitFds::kDevice].events = 0; // still woken by a hang-up
            timeout = std::min(left, std::clamp(LineMs(slot->baudRate, missing), 1, 100));
        }
        if (w.Poll(WaitFds::kDevice, 3, timeout) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (w.HungUp()) {
            MarkGone(*slot);
            return; // the next call reports it, or finds the device back
        }
        if (w.Woken()) {
            return; // the caller tests its cancel flag
        }
        if (w.Readable()) {
            readyButShort = true; // from now on a short queue is waited for in slices
        }
    }
}

} // namespace plcmon::platform
