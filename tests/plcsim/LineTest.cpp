#include "Line.h"

#include <gtest/gtest.h>

#include <string>

namespace plcmon::plcsim {
namespace {

using std::chrono::milliseconds;

TEST(Line, LineTimeIsElevenBitsACharacter) {
    const struct {
        long baud;
        std::size_t count;
        Micros expected;
    } cases[] = {
        {0, 17, Micros{0}},        // instant
        {9600, 1, Micros{1146}},   // 11 / 9600 s, rounded up
        {9600, 17, Micros{19480}}, // a read request
        {9600, 64, Micros{73334}}, // one poll, 2 x (17 + 15), without 64 roundings
        {1100, 1, Micros{10000}},  {300, 3, Micros{110000}}, {115200, 15, Micros{1433}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.baud) + " baud, " + std::to_string(c.count));
        EXPECT_EQ(LineTime(c.baud, c.count), c.expected);
    }
}

TEST(Line, InstantLineGivesABurstWholeAtItsTime) {
    Line tx;
    tx.Send("@00SC0050*\r", milliseconds(30));
    EXPECT_EQ(tx.NextDue(), Micros{milliseconds(30)});
    EXPECT_EQ(tx.Due(milliseconds(29)), "");
    EXPECT_EQ(tx.Due(milliseconds(30)), "@00SC0050*\r");
    tx.Consume(3); // a short write keeps the rest
    EXPECT_EQ(tx.Completed(), 0);
    EXPECT_EQ(tx.Due(milliseconds(30)), "SC0050*\r");
    tx.Consume(8);
    EXPECT_TRUE(tx.Empty());
    EXPECT_EQ(tx.Completed(), 1);
    EXPECT_EQ(tx.NextDue(), std::nullopt);
}

TEST(Line, EachCharacterIsThereWhenItsLastBitHasCrossed) {
    const Micros c = LineTime(1100); // 10 ms a character
    Line line(1100);
    const Micros t0 = milliseconds(5);
    line.Send("ABC", t0);
    line.Send("DE", t0); // behind the first burst, on the same wire
    EXPECT_EQ(line.Pending(), 5u);
    EXPECT_EQ(line.NextDue(), t0 + c);

    // Stepped on a fake clock: each character comes at t0 + (i + 1) character
    // times, never sooner, and not later than the step it falls in.
    std::string got;
    for (Micros t = t0; t <= t0 + 6 * c; t += milliseconds(1)) {
        const std::string_view due = line.Due(t);
        for (const char ch : due) {
            got += ch;
            const auto i = static_cast<Micros::rep>(got.size());
            EXPECT_GE(t, t0 + c * i) << "character " << ch;
            EXPECT_LT(t, t0 + c * i + milliseconds(1)) << "character " << ch;
        }
        line.Consume(due.size());
    }
    EXPECT_EQ(got, "ABCDE");
    EXPECT_EQ(line.Completed(), 2);
}

TEST(Line, ARequestIsInOnlyAfterItsLineTime) {
    // Written to the pty at once, a 17-character read at 9600 baud is whole
    // 19.48 ms later: its carriage return is not there before.
    Line rx(9600);
    const std::string request = "@00RR0000000141*\r";
    rx.Send(request, Micros{0});
    std::string in(rx.Due(LineTime(9600, 17) - Micros{1}));
    EXPECT_EQ(in, request.substr(0, 16));
    rx.Consume(in.size());
    EXPECT_EQ(rx.NextDue(), LineTime(9600, 17));
    EXPECT_EQ(rx.Due(LineTime(9600, 17)), "\r");
}

TEST(Line, LaterBurstWaitsForItsOwnTime) {
    Line tx(10'000); // 1.1 ms a character
    tx.Send("AB", Micros{0});
    tx.Send("CD", milliseconds(50));
    EXPECT_EQ(tx.Due(milliseconds(10)), "AB");
    tx.Consume(2);
    EXPECT_EQ(tx.NextDue(), Micros{milliseconds(50) + Micros{1100}});
    EXPECT_EQ(tx.Due(milliseconds(50)), "");
    EXPECT_EQ(tx.Due(milliseconds(50) + Micros{1100}), "C");
    tx.Clear();
    EXPECT_TRUE(tx.Empty());
}

} // namespace
} // namespace plcmon::plcsim
