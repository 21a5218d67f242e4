/*
 * Turns argument lists into options and checks the values, the defaults and the refusals. Good
 * input goes through Parse, which expects success, while bad input calls ParseOptions directly to
 * look at the error. The parsed options then decide whether standard input is read and how long
 * each reply is delayed. The last test passes one good reply through the fault modes and compares
 * what would be sent.
 */
#include "Options.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace plcmon::plcsim {
namespace {

using std::chrono::milliseconds;

// ASSERT macros cannot be used in a function that returns a value, so a refusal is recorded as a
// failure with its reason and the test goes on with default options.
Options Parse(const std::vector<std::string_view>& args) {
    const ParsedOptions p = ParseOptions(args);
    EXPECT_TRUE(p.options.has_value()) << p.error;
    return p.options.value_or(Options{});
}

TEST(Options, DefaultsWithNoArguments) {
    const Options o = Parse({});
    EXPECT_TRUE(o.link.empty());
    EXPECT_EQ(o.delay, milliseconds(0));
    EXPECT_EQ(o.lineRate, 0);
    EXPECT_EQ(o.fault, Fault::None);
    EXPECT_FALSE(o.autostart);
    EXPECT_FALSE(o.logSensors);
    EXPECT_FALSE(o.help);
    // A real station's plant.
    EXPECT_EQ(o.stroke, milliseconds(500));
    EXPECT_EQ(o.swing, milliseconds(1500));
}

TEST(Options, ValuesSeparateOrAfterEquals) {
    const Options o = Parse({"--link", "/tmp/plc", "--delay=40", "--line-rate", "9600", "--autostart"});
    EXPECT_EQ(o.link, "/tmp/plc");
    EXPECT_EQ(o.delay, milliseconds(40));
    EXPECT_EQ(o.lineRate, 9600);
    EXPECT_TRUE(o.autostart);
    EXPECT_TRUE(Parse({"--help"}).help);
    EXPECT_TRUE(Parse({"--version"}).version);
    EXPECT_FALSE(Parse({"--help"}).version);

    const Options plant = Parse({"--stroke", "400", "--swing=1200", "--log-sensors"});
    EXPECT_EQ(plant.stroke, milliseconds(400));
    EXPECT_EQ(plant.swing, milliseconds(1200));
    EXPECT_TRUE(plant.logSensors);
}

TEST(Options, StandardInputIsReadUnlessTheCycleStartsByItself) {
    const struct {
        std::vector<std::string_view> args;
        bool reads;
    } cases[] = {
        {{}, true},
        {{"--stdin"}, true},
        {{"--autostart"}, false},
        {{"--autostart", "--stdin"}, true},
    };
    // Only --autostart without --stdin turns reading off; an explicit --stdin wins over it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.back());
        EXPECT_EQ(Parse(c.args).ReadsInput(), c.reads);
    }
}

TEST(Options, FaultModes) {
    const struct {
        std::string_view text;
        Fault fault;
    } cases[] = {{"silent", Fault::Silent},
                 {"garbage", Fault::Garbage},
                 {"cut", Fault::Cut},
                 {"flood", Fault::Flood},
                 {"error-reply", Fault::ErrorReply},
                 {"hangup-after=3", Fault::HangupAfter}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Parse({"--fault", c.text}).fault, c.fault);
    }
    // The option name ends at the first equals sign, so the value here is "hangup-after=3", which
    // carries the count after its own.
    EXPECT_EQ(Parse({"--fault=hangup-after=3"}).hangupAfter, 3);
}

TEST(Options, ReadsMayHaveReplyTimesOfTheirOwn) {
    // Repeated --delay-read options add up, each as word=milliseconds; --delay stays the fallback
    // for everything they do not name.
    const Options o = Parse({"--delay", "5", "--delay-read", "100=650", "--delay-read=0=20"});
    const struct {
        std::string_view request;
        long ms;
    } cases[] = {
        {"@00RR0100000140*\r", 650}, // output word 100
        {"@00RR0000000141*\r", 20},  // input word 000
        {"@00RR0000000242*\r", 20},  // two words from 000
        {"@00RR0101000141*\r", 5},   // word 101 has none of its own
        {"@00SC0252*\r", 5},         // no read
        {"@00RR01", 5},              // too short to name a word
    };
    // The four digits after "@00RR" choose the delay: 0100 gives 650, 0000 gives 20, and 0101
    // falls back to 5. With a count of two words, the first one decides.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(ReplyDelay(o, c.request).count(), c.ms);
    }
    EXPECT_EQ(ReplyDelay(Parse({}), "@00RR0100000140*\r").count(), 0);
}

TEST(Options, BadUsageIsRejectedWithAReason) {
    const std::vector<std::vector<std::string_view>> cases = {
        {"--bogus"},
        {"extra"},
        {"--link"},
        {"--link="},
        {"--delay", "-1"},
        {"--delay", "10ms"},
        {"--line-rate", "0"},
        {"--line-rate", "fast"},
        {"--fault", "loud"},
        {"--fault", "hangup-after=0"},
        {"--fault", "hangup-after="},
        {"--autostart=yes"},
        {"--stroke", "0"},
        {"--stroke", "19"},
        {"--swing", "600001"},
        {"--swing", "slow"},
        {"--swing"},
        {"--stdin=yes"},
        {"--log-sensors", "A1"},
        {"--delay-read", "100"},
        {"--delay-read", "100=-1"},
        {"--delay-read", "x=5"},
        {"--delay-read", "10000=5"},
        {"--delay-read"},
    };
    // The trace shows only the option name, so cases sharing one, such as the --delay-read group,
    // are not told apart in a failure. Word 10000 is the first that no longer fits the four-digit
    // field of a read request.
    for (const auto& args : cases) {
        SCOPED_TRACE(args.front());
        const ParsedOptions p = ParseOptions(args);
        EXPECT_FALSE(p.options.has_value());
        EXPECT_FALSE(p.error.empty());
    }
}

TEST(ShapeReply, FaultsChangeWhatGoesOnTheLine) {
    // A fixed seed makes the random garbage the same on each run with the same library.
    std::mt19937 rng(7);
    const std::string reply = "@00RR0080254F*\r";
    EXPECT_EQ(ShapeReply(Fault::None, reply, rng), reply);
    EXPECT_EQ(ShapeReply(Fault::ErrorReply, reply, rng), reply);
    EXPECT_EQ(ShapeReply(Fault::Silent, reply, rng), "");
    // Seven of the fifteen characters remain, half rounded down, so the carriage return is lost
    // too.
    EXPECT_EQ(ShapeReply(Fault::Cut, reply, rng), "@00RR00");
    // The generator moves on between rounds, so many different strings are tried. Each needs at
    // least one character before its carriage return, and none of "@", "*" or an earlier carriage
    // return that could look like part of a frame.
    for (int i = 0; i < 50; ++i) {
        const std::string g = ShapeReply(Fault::Garbage, reply, rng);
        ASSERT_GE(g.size(), 2u);
        EXPECT_EQ(g.back(), '\r');
        const std::string_view body(g.data(), g.size() - 1);
        EXPECT_EQ(body.find_first_of("@*\r"), std::string_view::npos) << body;
    }
}

} // namespace
} // namespace plcmon::plcsim
