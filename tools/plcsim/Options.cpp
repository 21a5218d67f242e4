/*
 * Turns plcsim's command line into an Options value, and later works out from it how long a reply
 * waits and what goes out for it. ParseOptions walks the arguments once, pairing each name with
 * its value before acting on it, and stops at the first bad one with a message in place of
 * options. ReplyDelay and ShapeReply keep no state of their own: the caller passes in the options,
 * the fault and the random generator.
 */
#include "Options.h"

#include <charconv>

namespace plcmon::plcsim {

namespace {

// The whole text must be the number, so "12x", " 5" and an empty text fail, as does a value
// outside the limits or too big for T. `value` is written only on success, so a failure leaves it
// as it was. T is deduced from `value` and both limits, which must agree; hence 0L for a long.
template <typename T> bool ToNumber(std::string_view s, T& value, T min, T max) {
    T v{};
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || v < min || v > max) {
        return false;
    }
    value = v;
    return true;
}

ParsedOptions Fail(std::string why) {
    return ParsedOptions{std::nullopt, std::move(why)};
}

// The prefix includes its "=", so "hangup-after=3" leaves "3" for ToNumber, which stores it in
// hangupAfter; 0 is refused. `o.fault` is set only after that check, and a later --fault replaces
// an earlier one.
bool ParseFault(std::string_view s, Options& o) {
    static constexpr std::string_view kHangup = "hangup-after=";
    if (s == "silent") {
        o.fault = Fault::Silent;
    } else if (s == "garbage") {
        o.fault = Fault::Garbage;
    } else if (s == "cut") {
        o.fault = Fault::Cut;
    } else if (s == "flood") {
        o.fault = Fault::Flood;
    } else if (s == "error-reply") {
        o.fault = Fault::ErrorReply;
    } else if (s.starts_with(kHangup)) {
        if (!ToNumber(s.substr(kHangup.size()), o.hangupAfter, 1, 1'000'000'000)) {
            return false;
        }
        o.fault = Fault::HangupAfter;
    } else {
        return false;
    }
    return true;
}

// "WORD=MS": a read's begin word (decimal, as the PLC names it) and its reply time.
bool ParseReadDelay(std::string_view s, Options& o) {
    // Cuts at the first "=": "100=250" gives word 100 and 250 ms. For --delay-read=100=250
    // ParseOptions has already cut the name off at its own first "=", so the same text arrives
    // here.
    const auto eq = s.find('=');
    int word = 0;
    long ms = 0;
    if (eq == std::string_view::npos || !ToNumber(s.substr(0, eq), word, 0, 9999) ||
        !ToNumber(s.substr(eq + 1), ms, 0L, 3'600'000L)) {
        return false;
    }
    o.readDelays.emplace_back(word, std::chrono::milliseconds(ms));
    return true;
}

} // namespace

// Nine characters are what both substr calls need: in "@00RR0100" the header is at 3 and the word
// at 5 to 8, giving 100. Neither unit nor FCS is looked at here. A shorter request, another
// command or a word that is no number gets the general delay.
std::chrono::milliseconds ReplyDelay(const Options& options, std::string_view request) {
    // "@00RR" and the begin word's four digits.
    if (request.size() >= 9 && request.substr(3, 2) == "RR") {
        int word = 0;
        if (ToNumber(request.substr(5, 4), word, 0, 9999)) {
            // When a word was given twice, the first entry decides.
            for (const auto& [w, ms] : options.readDelays) {
                if (w == word) {
                    return ms;
                }
            }
        }
    }
    return options.delay;
}

std::string Usage() {
    return "usage: plcsim [--link PATH] [--delay MS] [--delay-read WORD=MS]... [--line-rate BAUD]\n"
           "              [--stroke MS] [--swing MS] [--fault MODE] [--autostart] [--stdin]\n"
           "              [--log-sensors]\n"
           "\n"
           "Plays the station's PLC on a pseudo-terminal and prints \"ready\" and the slave path.\n"
           "\n"
           "  --link PATH       make PATH a symlink to the slave (replaced if it exists)\n"
           "  --delay MS        the PLC's reply time: MS milliseconds after a request is in\n"
           "  --delay-read WORD=MS  reads that begin at WORD (100: output word 100) are\n"
           "                    answered MS after they are in instead; may be repeated\n"
           "  --line-rate BAUD  pace both directions as a real line at BAUD, 11 bits a\n"
           "                    character: a request is in once its last character has\n"
           "                    crossed, replies go out no faster than the line\n"
           "  --stroke MS       the cylinder's stroke, each way (default 500, at least 20)\n"
           "  --swing MS        the arm's swing, each way (default 1500, at least 20)\n"
           "  --fault MODE      silent | garbage | cut | flood | error-reply | hangup-after=N\n"
           "  --autostart       run the cycle without a start press; standard input is\n"
           "                    then not read, so plcsim can run in the background\n"
           "  --stdin           read button lines on standard input even with --autostart\n"
           "  --log-sensors     print \"sensor A1 on MS\" on standard output each time an end\n"
           "                    sensor (A0, A1, B0, B1) comes on or goes off; MS is the\n"
           "                    CLOCK_MONOTONIC time in milliseconds\n"
           "  --help            show this text\n"
           "  --version         show the version\n"
           "\n"
           "Lines on standard input: \"start\" or \"marcha\" press start, \"stop\" or \"paro\" press stop.\n"
           "Ends on SIGTERM, SIGINT, SIGHUP, at the end of standard input when it is read,\n"
           "or, with --autostart, when standard input is a pipe whose writer closes it.\n";
}

ParsedOptions ParseOptions(const std::vector<std::string_view>& args) {
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        std::string_view name = arg;
        std::optional<std::string_view> value;
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            // Only the first "=" splits, so "--link=/tmp/a=b" keeps "/tmp/a=b" as the path.
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        const bool takesValue = name == "--link" || name == "--delay" || name == "--delay-read" ||
                                name == "--line-rate" || name == "--stroke" || name == "--swing" ||
                                name == "--fault";
        if (takesValue && !value) {
            if (i + 1 >= args.size()) {
                return Fail("option " + std::string(name) + " needs a value");
            }
            // Moving `i` on keeps the value from being read as an option of its own in the next
            // round.
            value = args[++i];
        }
        if (!takesValue && value) {
            return Fail("option " + std::string(name) + " takes no value");
        }
        // value_or covers the flags, which carry no value. The branches below that read *value are
        // the names listed in takesValue, so a new option with a value must be added there too.
        const std::string bad = "bad value for " + std::string(name) + ": " + std::string(value.value_or(""));
        if (name == "--link") {
            if (value->empty()) {
                return Fail(bad);
            }
            o.link = std::string(*value);
        } else if (name == "--delay") {
            long ms = 0;
            if (!ToNumber(*value, ms, 0L, 3'600'000L)) {
                return Fail(bad);
            }
            o.delay = std::chrono::milliseconds(ms);
        } else if (name == "--delay-read") {
            if (!ParseReadDelay(*value, o)) {
                return Fail(bad);
            }
        } else if (name == "--line-rate") {
            if (!ToNumber(*value, o.lineRate, 1L, 10'000'000L)) {
                return Fail(bad);
            }
        } else if (name == "--stroke" || name == "--swing") {
            long ms = 0;
            // Long enough for a sensor's hysteresis at each end.
            if (!ToNumber(*value, ms, 20L, 600'000L)) {
                return Fail(bad);
            }
            (name == "--stroke" ? o.stroke : o.swing) = std::chrono::milliseconds(ms);
        } else if (name == "--fault") {
            if (!ParseFault(*value, o)) {
                return Fail(bad);
            }
        } else if (name == "--autostart") {
            o.autostart = true;
        } else if (name == "--stdin") {
            o.readInput = true;
        } else if (name == "--log-sensors") {
            o.logSensors = true;
        } else if (name == "--help") {
            // Parsing goes on after this, so a bad argument later on still ends in an error.
            o.help = true;
        } else if (name == "--version") {
            o.version = true;
        } else {
            return Fail("unknown argument: " + std::string(arg));
        }
    }
    return ParsedOptions{o, {}};
}

std::string ShapeReply(Fault fault, const std::string& reply, std::mt19937& rng) {
    switch (fault) {
    case Fault::Silent:
        return {};
    case Fault::Cut:
        // Integer division: of 11 characters 5 go out, so the end of the frame is lost.
        return reply.substr(0, reply.size() / 2);
    case Fault::Garbage: {
        // Random bytes with no "@", "*" or CR in them, ended by a CR so the
        // reader takes them for a whole reply.
        std::uniform_int_distribution<int> length(1, 30);
        // The standard does not define this distribution for char types, so an int is drawn and
        // narrowed; starting at 1 keeps NUL out.
        std::uniform_int_distribution<int> byte(1, 255);
        std::string g;
        const int n = length(rng);
        // A refused byte is drawn again, so the result has 2 to 31 characters with its CR.
        while (static_cast<int>(g.size()) < n) {
            const char c = static_cast<char>(byte(rng));
            if (c != '@' && c != '*' && c != '\r') {
                g += c;
            }
        }
        g += '\r';
        return g;
    }
    default:
        return reply;
    }
}

} // namespace plcmon::plcsim
