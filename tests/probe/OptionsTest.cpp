// plcmon-probe's command line: good usages give the options, bad ones a reason.
#include "Options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using plcmon::probe::Command;
using plcmon::probe::Mode;
using plcmon::probe::Options;
using plcmon::probe::ParseOptions;
using namespace plcmon::serial;

// The views point at string literals, which outlive the table; a view of a temporary std::string
// would dangle by the time it is parsed.
struct Good {
    std::vector<std::string_view> args;
    Options expected;
};

// Fields not set here keep the defaults of Options, so rows built with it follow any change of
// those defaults. DefaultsAreTheProgramsLineSettings is what pins the actual numbers.
Options Make(Command command, std::string device = "/dev/ttyUSB0") {
    Options o;
    o.command = command;
    o.device = std::move(device);
    return o;
}

// Builds the accepted command lines with the options each must give. The rows vary the order of
// command and options and use both ways of giving a value, "--device X" and "--device=X".
std::vector<Good> GoodUsages() {
    std::vector<Good> table;
    table.push_back({{"--device", "/dev/ttyUSB0", "read"}, Make(Command::Read)});
    table.push_back({{"read", "--device=/dev/ttyUSB0"}, Make(Command::Read)});
    table.push_back({{"--device", "/dev/ttyUSB0", "watch"}, Make(Command::Watch)});
    table.push_back({{"--device", "/dev/ttyUSB0", "init"}, Make(Command::Init)});
    // List is the one command here that is accepted without a device; the empty name stands for no
    // choice.
    table.push_back({{"list"}, Make(Command::List, "")});
    table.push_back({{"list", "--device", "/dev/serial/by-id/usb-FTDI_A50285BI-if00-port0"},
                     Make(Command::List, "/dev/serial/by-id/usb-FTDI_A50285BI-if00-port0")});
    table.push_back({{"--device", "/dev/serial/by-id/usb-FTDI_A50285BI-if00-port0", "read"},
                     Make(Command::Read, "/dev/serial/by-id/usb-FTDI_A50285BI-if00-port0")});
    // The mode word directly follows its command, with the option after both.
    for (auto [word, mode] : {std::pair{"program", Mode::Program}, std::pair{"monitor", Mode::Monitor},
                              std::pair{"run", Mode::Run}}) {
        Options o = Make(Command::Mode);
        o.mode = mode;
        table.push_back({{"mode", word, "--device", "/dev/ttyUSB0"}, o});
    }
    {
        // Every line setting is given a value other than its default, so an option that is parsed
        // but not stored shows up. --trace takes no value, so the --device after it must still be
        // read as an option.
        Options o = Make(Command::Read, "/dev/serial/by-id/usb-Adapter_USB_Serial_A1B2C3-if00-port0");
        o.baud = 19200;
        o.dataBits = 8;
        o.parity = pcSinParidad;
        o.stopBits = 1;
        o.trace = true;
        table.push_back({{"--baud", "19200", "--data=8", "--parity", "none", "--stop", "1", "--trace",
                          "--device", "/dev/serial/by-id/usb-Adapter_USB_Serial_A1B2C3-if00-port0", "read"},
                         o});
    }
    // With "none" in the row above, these make up the five parity words.
    for (auto [word, parity] : {std::pair{"odd", pcImpar}, std::pair{"even", pcPar},
                                std::pair{"mark", pcMarca}, std::pair{"space", pcEspacio}}) {
        Options o = Make(Command::Read);
        o.parity = parity;
        table.push_back({{"--parity", word, "--device", "/dev/ttyUSB0", "read"}, o});
    }
    {
        Options o = Make(Command::Read);
        // 300 and 28800 are the ends of the accepted range; the bad usages try 299 and 28801, one
        // step outside.
        o.baud = 300;
        table.push_back({{"--baud=300", "--device", "/dev/ttyUSB0", "read"}, o});
        // The row already pushed holds its own copy, so changing o leaves its 300 alone.
        o.baud = 28800;
        table.push_back({{"--baud=28800", "--device", "/dev/ttyUSB0", "read"}, o});
    }
    {
        // Neither help nor version needs a command or a device, so the other fields stay at their
        // defaults.
        Options o;
        o.help = true;
        table.push_back({{"--help"}, o});
        table.push_back({{"-h", "--bogus"}, o}); // help wins over what follows
        Options v;
        v.version = true;
        table.push_back({{"--version"}, v});
    }
    return table;
}

TEST(ProbeOptions, GoodUsagesGiveTheirOptions) {
    for (const Good& g : GoodUsages()) {
        std::string joined;
        for (auto a : g.args) {
            joined += std::string(a) + ' ';
        }
        SCOPED_TRACE(joined);
        const auto parsed = ParseOptions(g.args);
        // The options are dereferenced below, so a refused row must end the test here, showing the
        // parser's reason.
        ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
        const Options& o = *parsed.options;
        EXPECT_EQ(o.device, g.expected.device);
        EXPECT_EQ(o.baud, g.expected.baud);
        EXPECT_EQ(o.dataBits, g.expected.dataBits);
        EXPECT_EQ(o.parity, g.expected.parity);
        EXPECT_EQ(o.stopBits, g.expected.stopBits);
        EXPECT_EQ(o.trace, g.expected.trace);
        EXPECT_EQ(o.command, g.expected.command);
        // The mode is compared only for the command that uses it.
        if (o.command == Command::Mode) {
            EXPECT_EQ(o.mode, g.expected.mode);
        }
        EXPECT_EQ(o.help, g.expected.help);
        EXPECT_EQ(o.version, g.expected.version);
    }
}

TEST(ProbeOptions, DefaultsAreTheProgramsLineSettings) {
    // Only the device and the command are given, so the values below come from the parser's
    // defaults. They are written out as numbers because the table above would pass with any
    // defaults.
    const auto parsed = ParseOptions({"--device", "/dev/ttyS1", "read"});
    ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
    EXPECT_EQ(parsed.options->baud, 9600);
    EXPECT_EQ(parsed.options->dataBits, 7);
    EXPECT_EQ(parsed.options->parity, pcPar);
    EXPECT_EQ(parsed.options->stopBits, 2);
    EXPECT_FALSE(parsed.options->trace);
}

// The reason is searched for inside the error text, so the wording around it may change while the
// option or word at fault must still be named.
struct Bad {
    std::vector<std::string_view> args;
    std::string_view reason; // a part of the error text
};

TEST(ProbeOptions, BadUsagesAreRejectedWithAReason) {
    // An empty device counts as a missing one, in either form, while --device as the last argument
    // lacks its value. Numbers must be whole and in range: "96OO" ends in letters, "1.5" has a
    // fraction, and 4 and 9 data bits lie just outside what is taken. Words match by case, so EVEN
    // is refused, and a switch such as --trace refuses a value.
    const std::vector<Bad> table = {
        {{}, "no command"},
        {{"--device", "/dev/ttyS0"}, "no command"},
        {{"read"}, "--device"},
        {{"--device", "", "read"}, "--device"},
        {{"--device=", "read"}, "--device"},
        {{"read", "--device"}, "needs a value"},
        {{"--device", "/dev/ttyS0", "poll"}, "unknown command: poll"},
        {{"--device", "/dev/ttyS0", "read", "extra"}, "unexpected argument: extra"},
        {{"list", "all"}, "unexpected argument: all"},
        {{"list", "--device", ""}, "--device"},
        {{"--device", "/dev/ttyS0", "mode"}, "program, monitor or run"},
        {{"--device", "/dev/ttyS0", "mode", "stop"}, "unknown mode: stop"},
        {{"--device", "/dev/ttyS0", "mode", "run", "now"}, "unexpected argument: now"},
        {{"--device", "/dev/ttyS0", "--speed", "9600", "read"}, "unknown option: --speed"},
        {{"--device", "/dev/ttyS0", "--baud", "299", "read"}, "--baud"},
        {{"--device", "/dev/ttyS0", "--baud", "28801", "read"}, "--baud"},
        {{"--device", "/dev/ttyS0", "--baud", "96OO", "read"}, "--baud"},
        {{"--device", "/dev/ttyS0", "--baud", "", "read"}, "--baud"},
        {{"--device", "/dev/ttyS0", "--data", "4", "read"}, "--data"},
        {{"--device", "/dev/ttyS0", "--data", "9", "read"}, "--data"},
        {{"--device", "/dev/ttyS0", "--stop", "0", "read"}, "--stop"},
        {{"--device", "/dev/ttyS0", "--stop", "1.5", "read"}, "--stop"},
        {{"--device", "/dev/ttyS0", "--parity", "EVEN", "read"}, "--parity"},
        {{"--device", "/dev/ttyS0", "--trace=yes", "read"}, "takes no value"},
        {{"--device", "/dev/ttyS0", "--help=1"}, "takes no value"},
    };
    for (const Bad& b : table) {
        std::string joined;
        for (auto a : b.args) {
            // The brackets make an empty argument visible in the failure message.
            joined += "[" + std::string(a) + "] ";
        }
        SCOPED_TRACE(joined);
        const auto parsed = ParseOptions(b.args);
        // Nothing is dereferenced here, so a wrongly accepted row does not stop the remaining rows
        // from being checked.
        EXPECT_FALSE(parsed.options.has_value());
        EXPECT_NE(parsed.error.find(b.reason), std::string::npos) << parsed.error;
    }
}

} // namespace
