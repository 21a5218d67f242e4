/*
 * Checks the simulated PLC's side of the link as text: request frames go into Respond, and both
 * the reply and the calls that reach the Plc interface are compared exactly. FakePlc stands behind
 * the responder, supplying the words to read and logging mode changes and resets in order. One
 * test runs a table with a new PLC for each row; the others keep one responder across several
 * requests.
 */
#include "Responder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace plcmon::plcsim {
namespace {

// A PLC with chosen words that records what the frames asked of it.
struct FakePlc : Plc {
    std::uint16_t input = 0x8025;
    std::uint16_t output = 0x003A;
    std::vector<std::string> calls;

    std::uint16_t InputWord() const override { return input; }
    std::uint16_t OutputWord() const override { return output; }
    void SetMode(Mode mode) override {
        calls.push_back(mode == Mode::Program ? "program" : mode == Mode::Monitor ? "monitor" : "run");
    }
    void Reset() override { calls.push_back("reset"); }
};

// A reply of nullopt demands silence, and an empty calls list demands that the request changed no
// mode and reset nothing.
struct Case {
    const char* name;
    std::string request;
    std::optional<std::string> reply;
    std::vector<std::string> calls;
};

// The two hex digits before the star are the XOR of the characters before them: in @00RR00000001
// equal pairs cancel, leaving 40 for the @ and 30 xor 31 = 01, so 41. Error replies carry an end
// code and no data: 13 for a wrong FCS, 14 for a malformed frame, 15 for a word or mode not held,
// 16 for an unknown command.
const std::vector<Case> kCases = {
    {"read input word", "@00RR0000000141*\r", "@00RR0080254F*\r", {}},
    {"read output word", "@00RR0100000140*\r", "@00RR00003A32*\r", {}},
    {"program mode", "@00SC0050*\r", "@00SC0050*\r", {"program"}},
    {"monitor mode", "@00SC0252*\r", "@00SC0050*\r", {"monitor"}},
    {"run mode", "@00SC0353*\r", "@00SC0050*\r", {"run"}},
    {"initialize", "@**\r", std::nullopt, {"reset"}},
    {"wrong FCS", "@00RR0000000142*\r", "@00RR1342*\r", {}},
    {"wrong FCS on a mode change", "@00SC0051*\r", "@00SC1352*\r", {}},
    {"missing star", "@00RR0000000141\r", "@00RR1445*\r", {}},
    {"unknown command, upper-case FCS", "@00MS5E*\r", "@00MS1659*\r", {}},
    {"unknown command, lower-case FCS", "@00MS5e*\r", "@00MS145B*\r", {}},
    {"unknown command", "@00WR000000000144*\r", "@00WR1642*\r", {}},
    {"no header", "@0040*\r", "@00XX1445*\r", {}},
    {"word not held", "@00RR0200000143*\r", "@00RR1544*\r", {}},
    // Two words, as the link reads to get back in step: word 001 and 101 are held, not wired.
    {"two input words", "@00RR0000000242*\r", "@00RR00802500004F*\r", {}},
    {"two output words", "@00RR0100000243*\r", "@00RR00003A000032*\r", {}},
    {"output word 101 alone", "@00RR0101000141*\r", "@00RR00000040*\r", {}},
    {"three words, the third not held", "@00RR0000000343*\r", "@00RR1544*\r", {}},
    {"no words", "@00RR0000000040*\r", "@00RR1544*\r", {}},
    {"read too long", "@00RR00000001170*\r", "@00RR1445*\r", {}},
    {"mode not held", "@00SC0151*\r", "@00SC1554*\r", {}},
    {"mode missing", "@00SC50*\r", "@00SC1455*\r", {}},
    {"other unit", "@01RR0000000140*\r", std::nullopt, {}},
    {"no at sign", "00RR0000000141*\r", std::nullopt, {}},
    {"empty line", "\r", std::nullopt, {}},
};

TEST(Responder, AnswersEachRequestByteExact) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        FakePlc plc;
        Responder responder(plc);
        EXPECT_EQ(responder.Respond(c.request), c.reply);
        EXPECT_EQ(plc.calls, c.calls);
    }
}

TEST(Responder, ReadsFollowTheCurrentWords) {
    FakePlc plc;
    Responder responder(plc);
    // The word changes after the responder was built, so a value copied at construction would fail
    // here.
    plc.input = 0x0016;
    EXPECT_EQ(responder.Respond("@00RR0000000141*\r"), "@00RR00001647*\r");
    plc.input = 0xFFFF;
    EXPECT_EQ(responder.Respond("@00RR0000000141*\r"), "@00RR00FFFF40*\r");
}

TEST(Responder, FailingReadsStillChangeModes) {
    FakePlc plc;
    Responder responder(plc);
    responder.SetFailReads(true);
    EXPECT_EQ(responder.Respond("@00RR0000000141*\r"), "@00RR1544*\r");
    EXPECT_EQ(responder.Respond("@00RR0100000140*\r"), "@00RR1544*\r");
    EXPECT_EQ(responder.Respond("@00SC0252*\r"), "@00SC0050*\r");
    // The exact list also shows that the two refused reads logged nothing.
    EXPECT_EQ(plc.calls, std::vector<std::string>{"monitor"});
}

} // namespace
} // namespace plcmon::plcsim
