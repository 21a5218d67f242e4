// The built plcmon-probe against the built plcsim over its pseudo-terminal.
#include "Process.h"
#include "support/ArbolDispositivos.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <map>
#include <regex>
#include <sstream>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using plcmon::testsupport::Lines;
using plcmon::testsupport::Process;
using plcmon::testsupport::RunToEnd;

// Generous: only a hung program should ever reach these.
constexpr auto kPatience = 20s;

// The thirteen signals with the word and bit each comes from.
struct Bit {
    const char* name;
    bool output;
    int bit;
};
constexpr Bit kBits[] = {
    {"EntradaMarcha", false, 0},       {"EntradaParo", false, 1},       {"EntradaA0", false, 2},
    {"EntradaA1", false, 3},           {"EntradaB0", false, 4},         {"EntradaB1", false, 5},
    {"EntradaFinalCarrera", false, 6}, {"SalidaCilindroSale", true, 0}, {"SalidaCilindroEntra", true, 1},
    {"SalidaGiroIzquierda", true, 2},  {"SalidaGiroDerecha", true, 3},  {"SalidaCinta", true, 4},
    {"SalidaVenturi", true, 5},
};

class ProbeProgram : public ::testing::Test {
  protected:
    // Starts plcsim with `args` and waits for its ready line.
    void StartPlc(std::vector<std::string> args = {}) {
        args.insert(args.begin(), PLCSIM_PATH);
        m_plc = std::make_unique<Process>(args);
        ASSERT_TRUE(m_plc->Started()) << PLCSIM_PATH;
        const std::string line = m_plc->ReadLine(kPatience);
        ASSERT_TRUE(line.starts_with("ready /dev/")) << line;
        m_device = line.substr(6, line.size() - 7);
    }

    std::vector<std::string> Probe(std::vector<std::string> args) const {
        args.insert(args.begin(), PROBE_PATH);
        return args;
    }

    void TearDown() override {
        if (m_plc) {
            m_plc->Signal(SIGTERM);
            EXPECT_EQ(m_plc->Finish(kPatience), 0) << m_plc->Err();
        }
    }

    std::unique_ptr<Process> m_plc;
    std::string m_device;
};

TEST_F(ProbeProgram, ReadPrintsWordsAndSignalsThatAgree) {
    StartPlc();
    const auto r = RunToEnd(Probe({"--device", m_device, "--trace", "read"}));
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 15u) << r.out;
    std::smatch m;
    const std::regex word("(Entradas 000|Salidas 100): ([0-9A-F]{4})");
    ASSERT_TRUE(std::regex_match(lines[0], m, word)) << lines[0];
    const unsigned entradas = std::stoul(m[2], nullptr, 16);
    ASSERT_TRUE(std::regex_match(lines[1], m, word)) << lines[1];
    const unsigned salidas = std::stoul(m[2], nullptr, 16);
    EXPECT_TRUE(lines[0].starts_with("Entradas") && lines[1].starts_with("Salidas"));
    for (std::size_t i = 0; i < std::size(kBits); ++i) {
        const Bit& b = kBits[i];
        const unsigned value = ((b.output ? salidas : entradas) >> b.bit) & 1u;
        EXPECT_EQ(lines[i + 2], std::string(b.name) + ' ' + std::to_string(value));
    }
    // At rest the stop input (normally closed) reads 1 and nothing moves.
    EXPECT_EQ(entradas & 0x2u, 0x2u);
    EXPECT_EQ(salidas & 0x3Fu, 0u);

    // --trace: the check of the line, then the two exchanges on standard error.
    const auto trace = Lines(r.err);
    ASSERT_EQ(trace.size(), 6u) << r.err;
    EXPECT_TRUE(std::regex_match(trace[0], std::regex(R"( *\d+ -> @00RR0000000242\*<CR>)"))) << trace[0];
    EXPECT_TRUE(std::regex_match(trace[1], std::regex(R"( *\d+ <- @00RR00[0-9A-F]{10}\* \(\d+ ms\))")))
        << trace[1];
    EXPECT_TRUE(std::regex_match(trace[2], std::regex(R"( *\d+ -> @00RR0000000141\*<CR>)"))) << trace[2];
    EXPECT_TRUE(std::regex_match(trace[3], std::regex(R"( *\d+ <- @00RR00[0-9A-F]{6}\* \(\d+ ms\))")))
        << trace[3];
    EXPECT_TRUE(std::regex_match(trace[4], std::regex(R"( *\d+ -> @00RR0100000140\*<CR>)"))) << trace[4];
    EXPECT_TRUE(std::regex_match(trace[5], std::regex(R"( *\d+ <- @00RR00[0-9A-F]{6}\* \(\d+ ms\))")))
        << trace[5];
}

// A PLC whose output word comes 650 ms after the request, on a 9600 baud line: each read gives up
// on it, and the next run, started at once, must not take that late reply
// for its own input word (the two replies look alike).
TEST_F(ProbeProgram, ReadsBackToBackNeverSwapTheWordsOfALatePlc) {
    StartPlc({"--line-rate", "9600", "--delay-read", "100=650"});
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const auto r = RunToEnd(Probe({"--device", m_device, "read"}));
        if (r.status == 0) {
            // At rest the stop input (normally closed) reads 1 and nothing moves.
            const auto lines = Lines(r.out);
            ASSERT_GE(lines.size(), 2u) << r.out;
            EXPECT_EQ(std::stoul(lines[0].substr(14), nullptr, 16) & 0x2u, 0x2u) << lines[0];
            EXPECT_EQ(lines[1], "Salidas 100: 0000");
            ADD_FAILURE() << "the output word came within the time-out: " << r.out;
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(r.err.starts_with("plcmon-probe: Timeout")) << r.err;
            EXPECT_EQ(r.out, "");
        }
    }
}

TEST_F(ProbeProgram, ModeCommandsSucceedAgainstThePlc) {
    struct Case {
        std::vector<std::string> command;
        std::string frame; // as the trace shows it
        std::string out;
    };
    const std::vector<Case> table = {
        {{"mode", "program"}, "@00SC0050*<CR>", "@00SC0050*\n"},
        {{"mode", "monitor"}, "@00SC0252*<CR>", "@00SC0050*\n"},
        {{"mode", "run"}, "@00SC0353*<CR>", ""},
        {{"init"}, "@**<CR>", ""},
    };
    StartPlc();
    for (const Case& c : table) {
        SCOPED_TRACE(c.frame);
        std::vector<std::string> args = {"--device", m_device, "--trace"};
        args.insert(args.end(), c.command.begin(), c.command.end());
        const auto r = RunToEnd(Probe(args));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        const auto trace = Lines(r.err);
        ASSERT_FALSE(trace.empty());
        // Program and monitor mode read a reply, so they check the line first.
        const std::size_t at = c.out.empty() ? 0 : 2;
        ASSERT_GT(trace.size(), at) << r.err;
        EXPECT_TRUE(trace[at].ends_with(" -> " + c.frame)) << trace[at];
    }
    // The PLC still answers after all of them.
    const auto r = RunToEnd(Probe({"--device", m_device, "read"}));
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(ProbeProgram, WatchPrintsTheCycleAndEndsCleanlyOnSigterm) {
    StartPlc({"--autostart"});
    Process probe(Probe({"--device", m_device, "watch"}));
    ASSERT_TRUE(probe.Started());
    std::this_thread::sleep_for(2500ms);
    probe.Signal(SIGTERM);
    ASSERT_EQ(probe.Finish(kPatience), 0) << probe.Err();
    EXPECT_EQ(probe.Err(), "");

    const auto lines = Lines(probe.Out());
    ASSERT_GE(lines.size(), 3u) << "the state and at least two changes\n" << probe.Out();
    const std::regex lineForm(R"(\d\d:\d\d:\d\d\.\d{3}( [A-Za-z0-9]+=[01])+)");
    std::map<std::string, char> state;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        ASSERT_TRUE(std::regex_match(lines[i], lineForm));
        std::istringstream in(lines[i].substr(lines[i].find(' ') + 1));
        std::size_t count = 0;
        for (std::string item; in >> item; ++count) {
            const auto eq = item.find('=');
            const std::string name = item.substr(0, eq);
            const char value = item[eq + 1];
            if (i > 0) {
                // Only signals that changed are named.
                ASSERT_TRUE(state.contains(name)) << name;
                EXPECT_NE(state[name], value) << name;
            }
            state[name] = value;
        }
        if (i == 0) {
            EXPECT_EQ(count, std::size(kBits)) << "the first line is the whole state";
            for (const Bit& b : kBits) {
                EXPECT_TRUE(state.contains(b.name)) << b.name;
            }
        }
    }
}

// Run mode reads no reply of its own, so the probe drains it before it
// closes the line: with a PLC that takes 100 ms, the next program's read
// must get its own replies, every time.
TEST_F(ProbeProgram, RunModeLeavesNoReplyForTheNextCommand) {
    StartPlc({"--delay", "100"});
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const auto run = RunToEnd(Probe({"--device", m_device, "--trace", "mode", "run"}));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "");
        // The trace shows the frame, then the reply that was thrown away, as
        // old as the PLC's delay at least.
        const auto trace = Lines(run.err);
        ASSERT_EQ(trace.size(), 2u) << run.err;
        std::smatch m;
        ASSERT_TRUE(
            std::regex_match(trace[1], m, std::regex(R"( *\d+ <- @00SC0050\* \[descartada\] \((\d+) ms\))")))
            << trace[1];
        EXPECT_GE(std::stoi(m[1].str()), 100) << trace[1];

        const auto read = RunToEnd(Probe({"--device", m_device, "read"}));
        ASSERT_EQ(read.status, 0) << read.err;
        EXPECT_EQ(Lines(read.out).size(), 15u) << read.out;
    }
}

// termios of `path` and whether it is held exclusively, as another program sees them.
struct Linea {
    termios t{};
    int exclusiva = -1;
};
Linea LeerLinea(const std::string& path) {
    Linea l;
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::tcgetattr(fd, &l.t);
        ::ioctl(fd, TIOCGEXCL, &l.exclusiva);
        ::close(fd);
    }
    return l;
}

TEST_F(ProbeProgram, WatchIntoAPipeWhoseReaderLeavesEndsCleanlyAndGivesTheLineBack) {
    StartPlc({"--autostart"});
    const Linea antes = LeerLinea(m_device);
    ASSERT_EQ(antes.exclusiva, 0);
    Process probe(Probe({"--device", m_device, "watch"}));
    ASSERT_TRUE(probe.Started());
    EXPECT_FALSE(probe.ReadLine(kPatience).empty());
    EXPECT_FALSE(probe.ReadLine(kPatience).empty());
    probe.CloseOutput(); // as `watch | head -2` does after two lines
    EXPECT_EQ(probe.Finish(kPatience), 0) << "ended by a signal, or hung\n" << probe.Err();
    EXPECT_EQ(probe.Err(), "");

    const Linea despues = LeerLinea(m_device);
    EXPECT_EQ(despues.exclusiva, 0);
    EXPECT_EQ(despues.t.c_cflag, antes.t.c_cflag);
    EXPECT_EQ(despues.t.c_iflag, antes.t.c_iflag);
    EXPECT_EQ(despues.t.c_lflag, antes.t.c_lflag);
    EXPECT_EQ(cfgetospeed(&despues.t), cfgetospeed(&antes.t));
    const auto r = RunToEnd(Probe({"--device", m_device, "read"}));
    EXPECT_EQ(r.status, 0) << r.err;
}

// The trace goes to standard error; a reader of it that quits while the
// PLC is still answering is a write error, not a death by SIGPIPE, and the
// line is given back.
TEST_F(ProbeProgram, ATraceWhoseReaderLeavesIsNoDeath) {
    StartPlc({"--delay", "200"});
    const Linea antes = LeerLinea(m_device);
    Process probe(Probe({"--device", m_device, "--trace", "mode", "monitor"}));
    ASSERT_TRUE(probe.Started());
    probe.CloseErrors(); // the reply, 200 ms on, is traced into a pipe with no reader
    EXPECT_EQ(probe.Finish(kPatience), 0) << "ended by a signal, or hung";
    EXPECT_EQ(probe.Out(), "@00SC0050*\n");
    const Linea despues = LeerLinea(m_device);
    EXPECT_EQ(despues.exclusiva, 0);
    EXPECT_EQ(despues.t.c_cflag, antes.t.c_cflag);
    EXPECT_EQ(cfgetospeed(&despues.t), cfgetospeed(&antes.t));
}

TEST_F(ProbeProgram, ASilentPlcIsATimeout) {
    StartPlc({"--fault", "silent"});
    const auto r = RunToEnd(Probe({"--device", m_device, "mode", "monitor"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("plcmon-probe: Timeout (" + m_device + ": ")) << r.err;
}

// What `list` prints is what --device takes: here a by-id name whose node
// leads to plcsim's pseudo-terminal.
TEST_F(ProbeProgram, ListedStableNameIsADevice) {
    StartPlc();
    plcmon::testsupport::ArbolDispositivos arbol;
    arbol.AnadirUsb("ttyUSB0", {"FTDI", "FT232R USB UART", "A50285BI", "ftdi_sio"});
    arbol.NodoHacia("ttyUSB0", m_device);
    arbol.EnlazarPorId("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "../../ttyUSB0");
    const auto listed = RunToEnd({"/usr/bin/env", "PLCMON_PROBE_ROOT=" + arbol.Raiz(), PROBE_PATH, "list"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.err, "");
    const auto lines = Lines(listed.out);
    ASSERT_EQ(lines.size(), 2u) << listed.out;
    EXPECT_TRUE(lines[0].starts_with("DEVICE ")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with("  present")) << lines[1];
    std::istringstream row(lines[1]);
    std::string node, stable;
    row >> node >> stable;
    EXPECT_EQ(node, arbol.Nodo("ttyUSB0"));
    EXPECT_EQ(stable, arbol.PorId("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"));
    for (const std::string& device : {stable, node}) {
        SCOPED_TRACE(device);
        const auto r = RunToEnd(Probe({"--device", device, "read"}));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out.starts_with("Entradas 000: ")) << r.out;
    }
}

TEST(ProbeProgramList, NoDevicesIsNoFailure) {
    plcmon::testsupport::ArbolDispositivos arbol;
    const auto r = RunToEnd({"/usr/bin/env", "PLCMON_PROBE_ROOT=" + arbol.Raiz(), PROBE_PATH, "list"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "no serial devices found\n");
    EXPECT_EQ(r.err, "");
}

TEST(ProbeProgramUsage, ExitCodesAndMessages) {
    std::string dir = plcmon::testsupport::TempRoot() + "/probe-test-XXXXXX";
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    const std::string absent = std::string(dir) + "/no-such-tty";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string outStart, errStart;
    };
    const std::vector<Case> table = {
        {{"--device", absent, "read"}, 1, "", "plcmon-probe: Puerto no disponible (" + absent + ": "},
        {{"--device", absent, "mode", "run"}, 1, "", "plcmon-probe: Puerto no disponible (" + absent + ": "},
        {{"--device", "/dev/null", "read"}, 1, "", "plcmon-probe: No se pudo abrir el puerto (/dev/null: "},
        {{"read"}, 2, "", "plcmon-probe: --device PATH is required\n\nusage: plcmon-probe "},
        {{"--device", absent, "jump"}, 2, "", "plcmon-probe: unknown command: jump\n\nusage: plcmon-probe "},
        {{"--help"}, 0, "usage: plcmon-probe --device PATH", ""},
        {{"--version"}, 0, std::string("plcmon-probe ") + PLCMON_VERSION + "\n", ""},
    };
    for (const Case& c : table) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), PROBE_PATH);
        SCOPED_TRACE(args[1] + " " + args.back());
        const auto r = RunToEnd(args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.out.starts_with(c.outStart)) << r.out;
        EXPECT_EQ(r.out.empty(), c.outStart.empty()) << r.out;
        EXPECT_TRUE(r.err.starts_with(c.errStart)) << r.err;
        EXPECT_EQ(r.err.empty(), c.errStart.empty()) << r.err;
    }
    ::rmdir(dir.c_str());
}

} // namespace
