/*
 * Finds out whether a file has a flock by reading the kernel's lock table: FlockHeldOn takes the
 * device and inode from the descriptor, reads the whole table into a string and leaves the line by
 * line search to FlockGranted.
 */
#include "Occupancy.h"

#include <array>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace plcmon::plcsim {

bool FlockGranted(std::string_view locks, unsigned major, unsigned minor, unsigned long inode) {
    // "1: FLOCK  ADVISORY  WRITE 4242 00:1b:3 0 EOF"
    while (!locks.empty()) {
        const auto eol = locks.find('\n');
        const std::string line(locks.substr(0, eol));
        locks = eol == std::string_view::npos ? std::string_view{} : locks.substr(eol + 1);
        char kind[16] = {};
        char mode[16] = {};
        char access[16] = {};
        int pid = 0;
        unsigned maj = 0;
        unsigned min = 0;
        unsigned long ino = 0;
        // The ordinal is skipped and not counted, so a granted lock fills seven fields; in a
        // waiter's line "->" shifts the words along and %d meets a word, which stops the scan at
        // three.
        if (std::sscanf(line.c_str(), "%*d: %15s %15s %15s %d %x:%x:%lu", kind, mode, access, &pid, &maj,
                        &min, &ino) != 7) {
            continue; // a waiter's line, or one this reader does not know
        }
        if (std::string_view(kind) == "FLOCK" && maj == major && min == minor && ino == inode) {
            return true;
        }
    }
    return false;
}

bool FlockHeldOn(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return false;
    }
    const int locks = ::open("/proc/locks", O_RDONLY | O_CLOEXEC);
    if (locks < 0) {
        return false;
    }
    std::string text;
    std::array<char, 4096> buf{};
    for (;;) {
        // One read may return only part of the table.
        const auto n = ::read(locks, buf.data(), buf.size());
        if (n <= 0) {
            break;
        }
        text.append(buf.data(), static_cast<std::size_t>(n));
    }
    ::close(locks);
    return FlockGranted(text, ::major(st.st_dev), ::minor(st.st_dev), st.st_ino);
}

} // namespace plcmon::plcsim
