#pragma once
// Whether a client still holds the terminal. plcsim keeps the slave open
// itself, so the master never sees a hang-up; the clients take a flock (as
// plcmon's driver does), and the kernel's lock table tells who holds one.
#include <string_view>
#include <sys/types.h>

namespace plcmon::plcsim {

// True when `locks` (the text of /proc/locks) has a flock granted on the file
// of device major:minor and inode `inode`. Waiters ("->") hold nothing.
bool FlockGranted(std::string_view locks, unsigned major, unsigned minor, unsigned long inode);

// The same for the file open as `fd`; false when the table cannot be read.
bool FlockHeldOn(int fd);

} // namespace plcmon::plcsim
