/*
 * Checks how a flock is detected, first by searching a fixed lock table for one device and inode,
 * then by asking about a real pseudo-terminal before, during and after another descriptor locks
 * it.
 */
#include "Occupancy.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <unistd.h>

namespace plcmon::plcsim {
namespace {

TEST(Occupancy, FlockOnTheFileIsFoundInTheLockTable) {
    // Device numbers are hexadecimal and inodes decimal, so "00:1b:3" must match major 0x00, minor
    // 0x1b, inode 3.
    const std::string table = "1: POSIX  ADVISORY  WRITE 20370 fe:00:10952902 0 EOF\n"
                              "2: FLOCK  ADVISORY  WRITE 21662 00:1b:3 0 EOF\n"
                              "2: -> FLOCK  ADVISORY  WRITE 21700 00:1b:5 0 EOF\n"
                              "3: OFDLCK ADVISORY  READ  -1 00:1b:7 0 EOF\n";
    const struct {
        unsigned major, minor;
        unsigned long inode;
        bool held;
    } cases[] = {
        {0x00, 0x1b, 3, true},         {0x00, 0x1b, 4, false},
        {0x00, 0x1c, 3, false},        {0x00, 0x1b, 5, false}, // only waiting for it
        {0x00, 0x1b, 7, false},                                // a record lock, not a flock
        {0xfe, 0x00, 10952902, false},                         // a POSIX lock
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inode);
        EXPECT_EQ(FlockGranted(table, c.major, c.minor, c.inode), c.held);
    }
    EXPECT_FALSE(FlockGranted("", 0, 0x1b, 3));
}

TEST(Occupancy, SeesAFlockTakenThroughAnotherDescriptor) {
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    char name[64] = {};
    ASSERT_EQ(::ttyname_r(slave, name, sizeof name), 0);
    // A flock belongs to the open file description, so the client needs its own open; a dup of the
    // slave would share the slave's.
    const int client = ::open(name, O_RDWR | O_NOCTTY);
    ASSERT_GE(client, 0);
    EXPECT_FALSE(FlockHeldOn(slave));
    ASSERT_EQ(::flock(client, LOCK_EX | LOCK_NB), 0);
    EXPECT_TRUE(FlockHeldOn(slave));
    ::close(client);
    // Closing the client's only descriptor released its lock, with no explicit unlock.
    EXPECT_FALSE(FlockHeldOn(slave));
    ::close(slave);
    ::close(master);
}

} // namespace
} // namespace plcmon::plcsim
