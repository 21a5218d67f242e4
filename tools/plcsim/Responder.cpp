/*
 * Answers one request line as the station's PLC. Respond strips the carriage return, then checks
 * in a fixed order: the reset text, the unit, the closing "*", the FCS and at last the command, so
 * the first check that fails picks the end code. Valid commands read words from m_plc or set its
 * mode, and Reply frames each answer. A reset, or a frame for another unit, returns nothing.
 */
#include "Responder.h"

#include "link/Trama.h"

#include <algorithm>
#include <cstdio>

namespace plcmon::plcsim {

namespace {

constexpr std::string_view kUnit = "00";

bool IsDigits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsUpper(char c) {
    return c >= 'A' && c <= 'Z';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1; // lower case is not a valid FCS digit either
}

std::string Reply(std::string_view header, std::string_view code, std::string_view data = {}) {
    std::string text = "@";
    text += kUnit;
    text += header;
    text += code;
    text += data;
    return link::FormarTrama(text);
}

std::string Word(std::uint16_t w) {
    char buf[5];
    std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(w));
    return buf;
}

} // namespace

std::optional<std::string> Responder::Respond(std::string_view request) {
    std::string_view text = request;
    if (!text.empty() && text.back() == '\r') {
        text.remove_suffix(1);
    }
    // This text has no unit number, so it must be matched before the unit check, which would drop
    // it.
    if (text == "@**") {
        m_plc.Reset();
        return std::nullopt;
    }
    // Only frames for our unit get an answer, errors included.
    if (text.size() < 3 || text[0] != '@' || text.substr(1, 2) != kUnit) {
        return std::nullopt;
    }
    const bool hasHeader = text.size() >= 5 && IsUpper(text[3]) && IsUpper(text[4]);
    // Error replies carry the request's own header letters when it has them, "XX" otherwise.
    const std::string_view header = hasHeader ? text.substr(3, 2) : "XX";

    // "@", unit, FCS and "*" at the least.
    if (text.size() < 6 || text.back() != '*') {
        return Reply(header, endcode::Format);
    }
    const int hi = HexValue(text[text.size() - 3]);
    const int lo = HexValue(text[text.size() - 2]);
    if (hi < 0 || lo < 0) {
        return Reply(header, endcode::Format);
    }
    // Leaves out the two FCS digits and the "*". At least three characters remain, so the
    // substr(3) below cannot throw. Digits "4A" stand for 4 * 16 + 10 = 74.
    const std::string_view body = text.substr(0, text.size() - 3);
    if (link::Fcs(body) != hi * 16 + lo) {
        return Reply(header, endcode::Fcs);
    }

    const std::string_view command = body.substr(3);
    if (!hasHeader || command.size() < 2) {
        return Reply(header, endcode::Format);
    }
    const std::string_view args = command.substr(2);
    if (header == "RR") {
        // Begin word and word count, four digits each.
        if (args.size() != 8 || !IsDigits(args)) {
            return Reply(header, endcode::Format);
        }
        // The station's PLC has input words 000-001 and output words
        // 100-101; only 000 and 100 are wired.
        const int begin = std::stoi(std::string(args.substr(0, 4)));
        const int count = std::stoi(std::string(args.substr(4)));
        const int last = begin + count - 1;
        // A count of 0 at word 0 makes `last` -1 and passes this test, hence the separate check on
        // count. Words 1 to 2 fit neither range and are refused.
        const bool inputs = begin >= 0 && last <= 1;
        const bool outputs = begin >= 100 && last <= 101;
        if (count < 1 || !(inputs || outputs) || m_failReads) {
            return Reply(header, endcode::Data);
        }
        std::string data;
        for (int w = begin; w <= last; ++w) {
            // Words 1 and 101 exist but read as "0000".
            data += Word(w == 0 ? m_plc.InputWord() : w == 100 ? m_plc.OutputWord() : 0);
        }
        return Reply(header, "00", data);
    }
    if (header == "SC") {
        if (args.size() != 2 || !IsDigits(args)) {
            return Reply(header, endcode::Format);
        }
        if (args == "00") {
            m_plc.SetMode(Mode::Program);
        } else if (args == "02") {
            m_plc.SetMode(Mode::Monitor);
        } else if (args == "03") {
            m_plc.SetMode(Mode::Run);
        } else {
            return Reply(header, endcode::Data);
        }
        return Reply(header, "00");
    }
    return Reply(header, endcode::Unsupported);
}

} // namespace plcmon::plcsim
