/*
 * Checks when queued replies may go out on a serial line. Send queues text with the moment it
 * becomes ready, Due offers what may be written at a given time, and Consume removes what was
 * really written, so unconsumed text is offered again. Times are passed in as values, so nothing
 * sleeps.
 */
#include "Transmitter.h"

#include <gtest/gtest.h>

#include <string>

namespace plcmon::plcsim {
namespace {

using std::chrono::milliseconds;

TEST(Transmitter, CharacterTimeIsElevenBitsAtTheLineRate) {
    EXPECT_EQ(CharacterTime(0), Micros{0});
    EXPECT_EQ(CharacterTime(9600), Micros{1146}); // 11 / 9600 s, rounded up
    EXPECT_EQ(CharacterTime(1100), Micros{10000});
    EXPECT_EQ(CharacterTime(300), Micros{36667});
}

TEST(Transmitter, UnpacedReplyGoesOutWholeAfterItsDelay) {
    Transmitter tx;
    tx.Send("@00SC0050*\r", milliseconds(30));
    EXPECT_EQ(tx.NextDue(), Micros{milliseconds(30)});
    EXPECT_EQ(tx.Due(milliseconds(29)), "");
    EXPECT_EQ(tx.Due(milliseconds(30)), "@00SC0050*\r");
    tx.Consume(3); // a short write keeps the rest
    // Three of eleven characters are gone; a reply counts as completed only once its last
    // character is consumed.
    EXPECT_EQ(tx.Completed(), 0);
    EXPECT_EQ(tx.Due(milliseconds(30)), "SC0050*\r");
    tx.Consume(8);
    EXPECT_TRUE(tx.Empty());
    EXPECT_EQ(tx.Completed(), 1);
    EXPECT_EQ(tx.NextDue(), std::nullopt);
}

TEST(Transmitter, PacedCharactersFollowOneAnotherAtTheLineRate) {
    const Micros c = CharacterTime(1100); // 10 ms a character
    Transmitter tx(c);
    const Micros t0 = milliseconds(5);
    tx.Send("ABC", t0);
    tx.Send("DE", t0); // queued behind the first reply
    EXPECT_EQ(tx.Pending(), 5u);

    std::string line;
    // At 10 ms a character from 5 ms on, the five are due at 5, 15, 25, 35 and 45 ms; the loop
    // runs on to 104 ms.
    for (Micros t = t0 - milliseconds(1); t < t0 + 10 * c; t += milliseconds(1)) {
        const std::string_view due = tx.Due(t);
        for (std::size_t i = 0; i < due.size(); ++i) {
            // Never more than one character per character time.
            const auto sent = static_cast<Micros::rep>(line.size());
            EXPECT_GE(t, t0 + c * sent) << "character " << line.size();
            line += due[i];
        }
        tx.Consume(due.size());
    }
    EXPECT_EQ(line, "ABCDE");
    EXPECT_EQ(tx.Completed(), 2);
}

TEST(Transmitter, LaterReplyWaitsForItsOwnDelay) {
    Transmitter tx(Micros{1000});
    tx.Send("AB", Micros{0});
    tx.Send("CD", milliseconds(50));
    // Both characters are overdue by now, at 0 and 1 ms, so they come together.
    EXPECT_EQ(tx.Due(milliseconds(10)), "AB");
    tx.Consume(2);
    EXPECT_EQ(tx.NextDue(), Micros{milliseconds(50)});
    EXPECT_EQ(tx.Due(milliseconds(49)), "");
    // D is due one character time later, at 51 ms.
    EXPECT_EQ(tx.Due(milliseconds(50)), "C");
}

} // namespace
} // namespace plcmon::plcsim
