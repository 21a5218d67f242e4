#pragma once
// Opening a terminal for the driver: the checks an open goes through, the
// exclusivity (TIOCEXCL, a non-blocking flock and the table of devices this
// process holds, since root passes TIOCEXCL) and the errno helpers shared
// by the calls. Internal to TtyDriver.
#include "platform/Termios2.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace plcmon::platform::tty {

// A device opened and checked, not yet the driver's.
struct Device {
    int fd = -1;
    std::uint64_t device = 0; // st_rdev
    kernel::KTermios saved;   // its settings as found
};

// The port being opened again after its device went away: its entry of the
// held table is its own, and on its very device its own lock and flag do
// not count as another program's.
struct Own {
    int fd = -1; // the dead descriptor still held (pseudo-terminals), or -1
    std::uint64_t device = 0;
};

// The table of held devices, by the path they were opened through and by
// device number (a second path to the same device, a symlink say, is caught
// too). Every function below that reads or changes it wants this lock held.
std::unique_lock<std::mutex> LockHeld();
bool HeldPath(const std::string& path);
// The path holding `path`, or the device numbered `device` when not 0.
const std::string* FindHeld(const std::string& path, std::uint64_t device);
void AddHeld(const std::string& path, std::uint64_t device);
void MoveHeld(const std::string& path, std::uint64_t device); // reopened on a new device
void RemoveHeld(const std::string& path);

// What stands in the way of taking a device, as the checks found it.
enum class Obstacle {
    None,
    OpenFailed,  // open() refused it: Verdict::err says why
    NotTerminal, // it opened, but is no terminal
    HeldHere,    // this program holds it already, under this path or another
    Busy,        // another program holds it: TIOCEXCL, or a flock
    NoUart,      // a ttyS entry with no UART behind it
    Failed,      // a call that should not fail did: Verdict::err
};

struct Verdict {
    Obstacle obstacle = Obstacle::None;
    int err = 0;       // the errno of OpenFailed and Failed, else 0
    std::string error; // "<path>: <what>[: <errno text>]"
};

// The checks of an open, for the driver and for a mere look at a device
// alike: opens `path` non-blocking and not as the controlling terminal,
// wants a terminal that neither this program (the held table) nor another
// (TIOCEXCL, flock) holds, and a UART behind a ttyS entry. With `take` the
// device is then made exclusive, its settings read and the descriptor kept
// in `out`; without, it is closed again and the lock tested goes with it.
// `own` is the slot being reopened, or null. Wants the held lock.
Verdict Examine(const std::string& path, const Own* own, bool take, Device& out);

// Opens `path` with every check of OpenComm (a terminal, not held here or
// by another program, taken exclusively, a UART behind a ttyS entry) and
// reads its settings. `own` is the slot being reopened, or null. 0 or an
// IE_ code, with `error` saying why. Wants the held lock.
int OpenDevice(const std::string& path, const Own* own, Device& out, std::string& error);

// Lets go of a descriptor this driver opened and took exclusively.
void LetGo(int fd);

// The errors of a device that has gone away (unplugged, the far end of a
// pseudo-terminal closed): not "try again", not a bad argument.
bool DeviceGoneErrno(int err);

bool IsPtySlave(std::uint64_t device);

// FIONREAD / TIOCOUTQ into `count`; 0, or -1 with errno.
int QueueCount(int fd, unsigned long request, int* count);

std::string ErrnoText(int err);

} // namespace plcmon::platform::tty
