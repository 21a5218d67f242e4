/*
 * Turns the argument list into checked settings, or into one message saying what is wrong with it.
 * A single pass handles the options, storing their values as it goes and setting the other words
 * aside; the command is worked out from those words afterwards, so options may stand before or
 * after it. The first problem found ends the parse. The usage text repeats the same ranges and
 * defaults for the user.
 */
#include "Options.h"

#include <charconv>

namespace plcmon::probe {

namespace {

// Accepts a decimal number only if it fills the whole text and lies within min and max, both
// included. On failure value keeps what it had.
bool ToInt(std::string_view s, int& value, int min, int max) {
    int v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars stops at the first character it can't use, so "9600x" parses as 9600 and only the
    // test on end refuses it. A number too big for int is caught through ec.
    if (ec != std::errc() || end != s.data() + s.size() || v < min || v > max) {
        return false;
    }
    value = v;
    return true;
}

bool ToParity(std::string_view s, serial::TParidadCom& parity) {
    struct Name {
        std::string_view text;
        serial::TParidadCom value;
    };
    // The match is exact and case-sensitive. A new name also belongs in the error text of
    // ParseOptions and in Usage.
    static constexpr Name kNames[] = {{"none", serial::pcSinParidad},
                                      {"odd", serial::pcImpar},
                                      {"even", serial::pcPar},
                                      {"mark", serial::pcMarca},
                                      {"space", serial::pcEspacio}};
    for (const Name& n : kNames) {
        if (s == n.text) {
            parity = n.value;
            return true;
        }
    }
    return false;
}

bool ToMode(std::string_view s, Mode& mode) {
    if (s == "program") {
        mode = Mode::Program;
    } else if (s == "monitor") {
        mode = Mode::Monitor;
    } else if (s == "run") {
        mode = Mode::Run;
    } else {
        return false;
    }
    return true;
}

// An empty options member is what callers test for failure, so every error leaves through here.
ParsedOptions Fail(std::string why) {
    return ParsedOptions{std::nullopt, std::move(why)};
}

} // namespace

ParsedOptions ParseOptions(const std::vector<std::string_view>& args) {
    Options o;
    std::vector<std::string_view> words; // the command and its argument
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // A lone "-" and an empty argument count as words, not options.
        if (!arg.starts_with("-") || arg == "-") {
            words.push_back(arg);
            continue;
        }
        std::string_view name = arg;
        std::optional<std::string_view> value;
        // Splits at the first '=', so "--device=a=b" gives the value "a=b". Only long options are
        // split: "-h=1" stays whole and ends as an unknown option.
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        if (name == "--help" || name == "-h" || name == "--version" || name == "--trace") {
            if (value) {
                return Fail("option " + std::string(name) + " takes no value");
            }
            if (name == "--trace") {
                o.trace = true;
                continue;
            }
            o.help = name != "--version";
            o.version = name == "--version";
            // Returns before the command and device checks, so "--help" works on its own. A bad
            // option placed earlier has already failed the parse.
            return ParsedOptions{o, {}};
        }
        // Keep this list in step with the chain below, whose last branch takes whatever name is
        // left to be --parity.
        const bool takesValue = name == "--device" || name == "--baud" || name == "--data" ||
                                name == "--parity" || name == "--stop";
        if (!takesValue) {
            return Fail("unknown option: " + std::string(arg));
        }
        // "--baud=" has a value, though an empty one, so it doesn't take the next argument and is
        // refused as a bad value.
        if (!value) {
            if (i + 1 >= args.size()) {
                return Fail("option " + std::string(name) + " needs a value");
            }
            // Steps i past the value so that the loop doesn't read it again. The argument is taken
            // even if it starts with a dash.
            value = args[++i];
        }
        const std::string bad = "bad value for " + std::string(name) + ": \"" + std::string(*value) + "\"";
        if (name == "--device") {
            // Without this test, "list" with an empty device would pass the final check and show
            // all devices.
            if (value->empty()) {
                return Fail(bad);
            }
            o.device = std::string(*value);
        } else if (name == "--baud") {
            // The upper limit also keeps the value within the std::int16_t that Configure casts it
            // to, whose maximum is 32767. If an option is repeated, the last value wins.
            if (!ToInt(*value, o.baud, 300, 28800)) {
                return Fail(bad + " (300 to 28800)");
            }
        } else if (name == "--data") {
            if (!ToInt(*value, o.dataBits, 5, 8)) {
                return Fail(bad + " (5 to 8)");
            }
        } else if (name == "--stop") {
            if (!ToInt(*value, o.stopBits, 1, 2)) {
                return Fail(bad + " (1 or 2)");
            }
        } else if (!ToParity(*value, o.parity)) {
            return Fail(bad + " (none, odd, even, mark or space)");
        }
    }

    if (words.empty()) {
        return Fail("no command given");
    }
    const std::string_view command = words[0];
    // Counts the command itself, so 1 means that it takes no argument.
    std::size_t expected = 1;
    if (command == "read") {
        o.command = Command::Read;
    } else if (command == "watch") {
        o.command = Command::Watch;
    } else if (command == "init") {
        o.command = Command::Init;
    } else if (command == "list") {
        o.command = Command::List;
    } else if (command == "mode") {
        o.command = Command::Mode;
        if (words.size() < 2) {
            return Fail("mode needs program, monitor or run");
        }
        if (!ToMode(words[1], o.mode)) {
            return Fail("unknown mode: " + std::string(words[1]) + " (program, monitor or run)");
        }
        expected = 2;
    } else {
        return Fail("unknown command: " + std::string(command));
    }
    // Names the first word too many: for "read now", expected is 1 and words[1] is "now".
    if (words.size() > expected) {
        return Fail("unexpected argument: " + std::string(words[expected]));
    }
    // Checked last because it depends on the command: list treats an empty device as a request for
    // all of them.
    if (o.device.empty() && o.command != Command::List) {
        return Fail("--device PATH is required");
    }
    return ParsedOptions{o, {}};
}

// The numbers here are typed by hand: change them together with the limits in ParseOptions and the
// defaults in Options.
std::string Usage() {
    return "usage: plcmon-probe --device PATH [--baud N] [--data N] [--parity P] [--stop N] [--trace] "
           "COMMAND\n"
           "       plcmon-probe [--device PATH] list\n"
           "\n"
           "Talks to the station's PLC over a serial line with the frames plcmon uses.\n"
           "\n"
           "Commands:\n"
           "  list                      list the serial devices of this machine: node, stable\n"
           "                            name, maker/model/serial and state; either name works as\n"
           "                            --device. With --device, only that device\n"
           "  read                      read input word 000 and output word 100 once and print\n"
           "                            both words and the thirteen signals\n"
           "  watch                     poll until Ctrl+C or SIGTERM: print the whole state, then\n"
           "                            one time-stamped line whenever a signal changes\n"
           "  mode program|monitor|run  switch the PLC's operating mode\n"
           "  init                      send the initialize command\n"
           "\n"
           "Options:\n"
           "  --device PATH   the serial device, e.g. /dev/ttyUSB0 or /dev/serial/by-id/...\n"
           "  --baud N        speed, 300 to 28800 (default 9600)\n"
           "  --data N        data bits, 5 to 8 (default 7)\n"
           "  --parity P      none, odd, even, mark or space (default even)\n"
           "  --stop N        stop bits, 1 or 2 (default 2)\n"
           "  --trace         write every frame and reply to standard error\n"
           "  --help          show this text\n"
           "  --version       show the version\n"
           "\n"
           "Exit status: 0 success, 1 the port or the link failed, 2 bad usage.\n";
}

// Has no newline at the end, unlike Usage; main adds it.
std::string VersionText() {
    return std::string("plcmon-probe ") + PLCMON_VERSION;
}

} // namespace plcmon::probe
