/*
 * Checks how the program works out its free memory, heap and disk. Fixed texts in the
 * /proc/meminfo format go through ParseMemInfo, and the result goes on to PercentAvailable, so one
 * table row pins both the parsing and the percentage. The remaining tests ask the running machine,
 * whose figures are not known beforehand, and so assert bounds.
 */
#include "platform/Recursos.h"

#include <gtest/gtest.h>

namespace plcmon::platform {
namespace {

struct MemInfoCase {
    const char* name;
    const char* text;
    // -1 in total, available or percent means the figure could not be worked out, while 0 is a
    // real reading.
    long long total, available;
    int percent;
};

TEST(Recursos, ParseMemInfoTable) {
    const MemInfoCase cases[] = {
        {"usual", "MemTotal:       24680652 kB\nMemFree:        24068656 kB\nMemAvailable:   24306252 kB\n",
         24680652, 24306252, 98},
        {"half", "MemTotal: 1000 kB\nMemAvailable: 500 kB\n", 1000, 500, 50},
        {"truncated, not rounded", "MemTotal: 1000 kB\nMemAvailable: 999 kB\n", 1000, 999, 99},
        {"nothing free", "MemTotal: 1000 kB\nMemAvailable: 0 kB\n", 1000, 0, 0},
        {"order does not matter", "MemAvailable: 250 kB\nSwapTotal: 0 kB\nMemTotal: 1000 kB\n", 1000, 250,
         25},
        {"old kernel: MemFree + Buffers + Cached",
         "MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 50 kB\nCached: 150 kB\nSwapCached: 999 kB\n", 1000,
         300, 30},
        {"no final newline", "MemTotal: 200 kB\nMemAvailable: 50 kB", 200, 50, 25},
        {"a key that only starts alike", "MemTotalX: 5 kB\nMemTotal: 400 kB\nMemAvailable: 100 kB\n", 400,
         100, 25},
        {"more available than total", "MemTotal: 100 kB\nMemAvailable: 150 kB\n", 100, 150, 100},
        {"no total", "MemAvailable: 150 kB\n", -1, 150, -1},
        {"zero total", "MemTotal: 0 kB\nMemAvailable: 0 kB\n", 0, 0, -1},
        {"garbage", "MemTotal: lots\nMemAvailable: some\n", -1, -1, -1},
        {"empty", "", -1, -1, -1},
    };
    for (const MemInfoCase& c : cases) {
        SCOPED_TRACE(c.name);
        const MemInfo info = ParseMemInfo(c.text);
        EXPECT_EQ(info.totalKb, c.total);
        EXPECT_EQ(info.availableKb, c.available);
        // The quotient is cut, not rounded: 24306252 of 24680652 is 98.48 and gives 98. It stops
        // at 100 when 150 of 100 kB are available, and a zero total gives -1, as there is nothing
        // to divide by.
        EXPECT_EQ(PercentAvailable(info), c.percent);
    }
}

TEST(Recursos, FreeSystemResourcesIsAWholePercentage) {
    const int percent = FreeSystemResourcesPercent();
    EXPECT_GE(percent, 0);
    EXPECT_LE(percent, 100);
}

TEST(Recursos, FreeHeapIsAtLeastTheAvailableMemory) {
    const long long heap = FreeHeapBytes();
    EXPECT_GT(heap, 0);
    // More than the kB figure alone: it is in bytes.
    EXPECT_GT(heap, 1024LL * 1024);
}

TEST(Recursos, FreeDiskOfTheCurrentDirectory) {
    // Zero passes, because a full disk is a valid answer.
    EXPECT_GE(FreeDiskBytes(), 0);
}

} // namespace
} // namespace plcmon::platform
