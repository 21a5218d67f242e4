/*
 * Checks the millisecond count the tty driver hands out, which is 32 bits wide and starts again
 * from 0 after 0xFFFFFFFF. A hand-moved clock is put under the driver to reach the wrap at once;
 * the last tests compare the real clock with the standard steady clock. Elapsed time is taken as
 * an unsigned difference throughout, which stays true across one wrap.
 */
#include "platform/Clock.h"
#include "platform/TtyDriver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace plcmon::platform {
namespace {

struct WrapCase {
    std::uint32_t start;
    std::uint32_t step;
    // start + step modulo 2 to the 32: 0xFFFFFF00 + 0x200 gives 0x100.
    std::uint32_t expectedNow;
};

TEST(GetTickCount, WrapsAt2To32AndDifferencesStayTrue) {
    const WrapCase cases[] = {
        {0xFFFFFF00u, 0x200u, 0x100u}, // across the wrap
        {0xFFFFFFFFu, 1u, 0u},         // the last millisecond
        {0xFFFFFED4u, 300u, 0u},       // a 300 ms read time-out that ends exactly at the wrap
        {0xFFFFFFF6u, 5000u, 4990u},   // the longest read time-out, across the wrap
        {1000u, 300u, 1300u},          // nowhere near it
    };
    for (const WrapCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "start " << c.start << " step " << c.step);
        ManualClock clock(c.start);
        TtyDriver driver(clock);
        const std::uint32_t begin = driver.GetTickCount();
        EXPECT_EQ(begin, c.start);
        clock.Advance(c.step);
        const std::uint32_t now = driver.GetTickCount();
        EXPECT_EQ(now, c.expectedNow);
        // 0x100 - 0xFFFFFF00 is 0x200 in 32 bits. Comparing the two counts directly would put the
        // end before the beginning.
        EXPECT_EQ(static_cast<std::uint32_t>(now - begin), c.step); // what the serial component computes
    }
}

TEST(GetTickCount, StepsOneMillisecondAtATimeOverTheWrap) {
    ManualClock clock(0xFFFFFFFDu);
    TtyDriver driver(clock);
    const std::uint32_t begin = driver.GetTickCount();
    // The counts run 0xFFFFFFFE, 0xFFFFFFFF, 0, 1, 2, 3: the third step is the one that wraps.
    for (std::uint32_t i = 1; i <= 6; ++i) {
        clock.Advance(1);
        EXPECT_EQ(static_cast<std::uint32_t>(driver.GetTickCount() - begin), i);
    }
    EXPECT_EQ(driver.GetTickCount(), 3u);
}

TEST(GetTickCount, ClockCanBeSwappedAndSet) {
    ManualClock first(10), second(0xFFFFFFF0u);
    TtyDriver driver(first);
    EXPECT_EQ(driver.GetTickCount(), 10u);
    driver.SetClock(second);
    EXPECT_EQ(driver.GetTickCount(), 0xFFFFFFF0u);
    // The driver asks its clock at each call and keeps no count of its own, so a change made after
    // SetClock shows at once, even a step back.
    second.Set(7);
    EXPECT_EQ(driver.GetTickCount(), 7u);
}

TEST(SteadyClock, CountsMillisecondsOfTheSteadyClock) {
    SteadyClock clock;
    // The cast keeps the low 32 bits, as the driver's count does.
    const auto expected = static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                         std::chrono::steady_clock::now().time_since_epoch())
                                                         .count());
    // Read after the expected value on purpose: in the other order a tick between the two would
    // make the unsigned difference huge.
    const std::uint32_t now = clock.Now();
    // Same count, give or take the moment between the two reads.
    EXPECT_LT(static_cast<std::uint32_t>(now - expected), 1000u);
    const std::uint32_t later = SystemClock().Now();
    EXPECT_LT(static_cast<std::uint32_t>(later - now), 1000u); // never backwards
}

TEST(SteadyClock, TheDefaultDriverUsesIt) {
    TtyDriver driver;
    // The driver is read first, so that b - a cannot fall below zero and wrap.
    const std::uint32_t a = driver.GetTickCount();
    const std::uint32_t b = SystemClock().Now();
    EXPECT_LT(static_cast<std::uint32_t>(b - a), 1000u);
}

} // namespace
} // namespace plcmon::platform
