// plcmon-probe's commands over the fake driver: what they print, what they
// put on the line, and how failures read.
#include "Probe.h"
#include "link/Trama.h"
#include "platform/Exception.h"
#include "support/FakeDriver.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using plcmon::link::FormarTrama;
using namespace plcmon::probe;

// The FCS is the XOR of the characters before it. Equal pairs cancel, so @ (40) and the odd 0 and
// 1 (30 ^ 31 = 01) leave 41: the frame is "@00RR0000000141*" and a carriage return.
const std::string kEntradas = FormarTrama("@00RR00000001");
const std::string kSalidas = FormarTrama("@00RR01000001");
// The two-word read that brings the line in step, and its reply.
const std::string kComprobacion = FormarTrama("@00RR00000002");
// Eight data digits where a one-word reply has four, so this reply cannot be mistaken for one to
// kEntradas or kSalidas.
const std::string kRespuestaComprobacion = FormarTrama("@00RR0080250000");

// A good reply to a one-word read carrying `word` (four hex digits).
std::string Reply(const std::string& word) {
    // The FCS is computed over whatever `word` holds, so Reply("000G") is a well-formed frame that
    // fails only when its digits are converted.
    return FormarTrama("@00RR00" + word);
}

class ProbeRun : public ::testing::Test {
  protected:
    // Commands that read a reply send the two-word check first. Without this answer they would
    // stop there and never send the frames under test.
    void SetUp() override { Driver().OnWrite(kComprobacion, kRespuestaComprobacion, 1); }

    int RunCommand(Command command, Mode mode = Mode::Monitor) {
        Options o;
        o.device = "/dev/ttyUSB7";
        o.command = command;
        o.mode = mode;
        return RunWith(o);
    }

    int RunWith(const Options& o) {
        // Built anew for each run because it refers to the current driver, which Fresh() destroys
        // and replaces. The time stamp is the number of pauses so far, so the first poll prints as
        // t0 and output can be compared exactly.
        Context context{Driver(), m_out, m_err, [this](std::uint32_t ms) { Pause(ms); },
                        [this] { return "t" + std::to_string(m_polls); }};
        // Qualified because testing::Test has a private member named Run, which an unqualified
        // call would find first.
        return plcmon::probe::Run(o, context);
    }

    std::vector<std::string> OutLines() const {
        std::vector<std::string> lines;
        std::istringstream in(m_out.str());
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    // Moves the fake clock instead of sleeping. Virtual, so that ProbeWatch can also ask the
    // command to quit at a chosen poll.
    virtual void Pause(std::uint32_t ms) {
        ++m_polls;
        Driver().Advance(ms);
    }

    // A new PLC and empty outputs, for the next case of a table.
    void Fresh() {
        // SetUp() runs once per test, not once per table row, so the new driver needs the answer
        // to the line check scripted again.
        m_driverStore = std::make_unique<plcmon::testsupport::FakeDriver>();
        Driver().OnWrite(kComprobacion, kRespuestaComprobacion, 1);
        // str("") empties the text but keeps the stream's error flags: a test that sets badbit
        // cannot recover with Fresh().
        m_out.str("");
        m_err.str("");
        m_polls = 0;
    }

    std::unique_ptr<plcmon::testsupport::FakeDriver> m_driverStore =
        std::make_unique<plcmon::testsupport::FakeDriver>();
    plcmon::testsupport::FakeDriver& Driver() { return *m_driverStore; }
    std::ostringstream m_out, m_err;
    int m_polls = 0;
};

// Bit 15 of 8025 is set too, but belongs to none of the signals, so it shows only in the raw word.
TEST_F(ProbeRun, ReadPrintsBothWordsAndTheThirteenSignals) {
    // Input word 8025: bits 0, 2 and 5; output word 0030: bits 4 and 5.
    Driver().OnWrite(kEntradas, "@00RR0080254F*\r", 5);
    // Hand-written, so the expected FCS does not come from FormarTrama: the digits 0030 leave 03,
    // and 40 ^ 03 = 43.
    Driver().OnWrite(kSalidas, "@00RR00003043*\r", 5);
    ASSERT_EQ(RunCommand(Command::Read), kExitOk) << m_err.str();
    EXPECT_EQ(m_err.str(), "");
    const std::vector<std::string> expected = {
        "Entradas 000: 8025",    "Salidas 100: 0030",    "EntradaMarcha 1",       "EntradaParo 0",
        "EntradaA0 1",           "EntradaA1 0",          "EntradaB0 0",           "EntradaB1 1",
        "EntradaFinalCarrera 0", "SalidaCilindroSale 0", "SalidaCilindroEntra 0", "SalidaGiroIzquierda 0",
        "SalidaGiroDerecha 0",   "SalidaCinta 1",        "SalidaVenturi 1"};
    EXPECT_EQ(OutLines(), expected);
    // The line is checked first: a reply left by an earlier run is never read as this one's.
    EXPECT_EQ(Driver().Written(), kComprobacion + kEntradas + kSalidas);
    EXPECT_FALSE(Driver().IsOpen());
}

TEST_F(ProbeRun, TheLineSettingsReachTheDriver) {
    namespace p = plcmon::platform;
    struct Case {
        int baud, dataBits;
        plcmon::serial::TParidadCom parity;
        int stopBits;
        int dcbParity, dcbStop;
    };
    // Each row has a different parity, and both stop-bit settings occur, so a mix-up between the
    // probe's values and the DCB constants shows in at least one row.
    const std::vector<Case> table = {
        {9600, 7, plcmon::serial::pcPar, 2, p::EVENPARITY, p::TWOSTOPBITS},
        {19200, 8, plcmon::serial::pcSinParidad, 1, p::NOPARITY, p::ONESTOPBIT},
        {300, 5, plcmon::serial::pcMarca, 1, p::MARKPARITY, p::ONESTOPBIT},
        {28800, 6, plcmon::serial::pcEspacio, 2, p::SPACEPARITY, p::TWOSTOPBITS},
        {1200, 7, plcmon::serial::pcImpar, 2, p::ODDPARITY, p::TWOSTOPBITS},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.baud);
        Fresh();
        Options o;
        o.device = "/dev/ttyUSB7";
        // Init reads no reply, so the rows need no scripted answer beyond what Fresh() sets up.
        o.command = Command::Init;
        o.baud = c.baud;
        o.dataBits = c.dataBits;
        o.parity = c.parity;
        o.stopBits = c.stopBits;
        ASSERT_EQ(RunWith(o), kExitOk) << m_err.str();
        const auto opened = Driver().Records(plcmon::testsupport::FakeDriver::Call::OpenComm);
        ASSERT_EQ(opened.size(), 1u);
        // The driver is opened under a COM name, not under the device path given in the options.
        EXPECT_EQ(opened[0].data, "COM1");
        const p::DCB& dcb = Driver().LastDcb();
        EXPECT_EQ(dcb.BaudRate, c.baud);
        EXPECT_EQ(dcb.ByteSize, c.dataBits);
        EXPECT_EQ(dcb.Parity, c.dcbParity);
        EXPECT_EQ(dcb.StopBits, c.dcbStop);
    }
}

TEST_F(ProbeRun, ModesAndInitPutTheirFramesOnTheLine) {
    struct Case {
        Command command;
        Mode mode;
        std::string frame;
        bool readsReply;
    };
    // The program-mode frame is the same text as the PLC's good reply, because the mode digits 00
    // and the end code 00 coincide. An identical reply must therefore succeed here, although for a
    // read it is reported as an echo.
    const std::vector<Case> table = {
        {Command::Mode, Mode::Program, "@00SC0050*\r", true},
        {Command::Mode, Mode::Monitor, "@00SC0252*\r", true},
        {Command::Mode, Mode::Run, "@00SC0353*\r", false},
        {Command::Init, Mode::Monitor, "@**\r", false},
    };
    // Only what reads a reply checks the line first.
    for (const Case& c : table) {
        SCOPED_TRACE(c.frame);
        Fresh();
        // The reply is scripted for every row, also where the command prints none, so the empty
        // output below is not just the result of a silent PLC.
        Driver().OnWrite(c.frame, "@00SC0050*\r", 3);
        ASSERT_EQ(RunCommand(c.command, c.mode), kExitOk) << m_err.str();
        EXPECT_EQ(Driver().Written(), c.readsReply ? kComprobacion + c.frame : c.frame);
        EXPECT_EQ(m_out.str(), c.readsReply ? "@00SC0050*\n" : "");
    }
}

TEST_F(ProbeRun, RunModeWaitsForItsReplyBeforeClosing) {
    struct Case {
        const char* what;
        std::uint32_t replyAfter; // 0: no reply
        std::uint32_t closedAfter;
    };
    const std::vector<Case> table = {
        {"a reply after 120 ms: closed when it has come", 120, 120},
        {"no reply: closed after 300 ms of quiet", 0, 300},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.what);
        Fresh();
        if (c.replyAfter > 0) {
            Driver().OnWrite("@00SC0353*\r", "@00SC0050*\r", c.replyAfter);
        }
        // Run mode prints no reply but still waits for one: closing at once would leave it to
        // arrive for the next program that opens the line.
        ASSERT_EQ(RunCommand(Command::Mode, Mode::Run), kExitOk) << m_err.str();
        EXPECT_EQ(m_out.str(), "");
        const auto written = Driver().Records(plcmon::testsupport::FakeDriver::Call::WriteComm);
        const auto closed = Driver().Records(plcmon::testsupport::FakeDriver::Call::CloseComm);
        ASSERT_EQ(written.size(), 1u);
        ASSERT_EQ(closed.size(), 1u);
        // Measured from the write to the close on the fake clock, so the figures are exact: 120
        // when the reply comes, 300 when nothing does.
        EXPECT_EQ(closed[0].tick - written[0].tick, c.closedAfter);
        EXPECT_EQ(Driver().InQueue(), "");
    }
}

TEST_F(ProbeRun, AReplyThatComesTooLateIsDrainedBeforeClosing) {
    // 340 ms lies past the 300 ms time-out, so the read has already failed when the reply arrives.
    // The port must still stay open until then.
    Driver().OnWrite(kEntradas, "@00RR0080254F*\r", 340);
    EXPECT_EQ(RunCommand(Command::Read), kExitLinkFailure);
    EXPECT_TRUE(m_err.str().starts_with("plcmon-probe: Timeout")) << m_err.str();
    const auto written = Driver().Records(plcmon::testsupport::FakeDriver::Call::WriteComm);
    const auto closed = Driver().Records(plcmon::testsupport::FakeDriver::Call::CloseComm);
    // The output word is not requested once the input read has failed.
    ASSERT_EQ(written.size(), 2u); // the check of the line, then the read
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].tick - written[1].tick, 340u);
}

// An output that can take no more ends a watch; the port is closed either way.
TEST_F(ProbeRun, WatchEndsWhenItsOutputFails) {
    Driver().OnWrite(kEntradas, Reply("0006"), 1);
    Driver().OnWrite(kSalidas, Reply("0000"), 1);
    // Nothing in this fixture requests a quit, so the failed output is the only thing that can end
    // the watch.
    m_out.setstate(std::ios::badbit);
    EXPECT_EQ(RunCommand(Command::Watch), kExitLinkFailure);
    EXPECT_EQ(m_err.str(), "plcmon-probe: cannot write to standard output\n");
    EXPECT_FALSE(Driver().IsOpen());
}

TEST_F(ProbeRun, FailuresNameTheMessageAndTheDevice) {
    struct Case {
        const char* what;
        int openResult;
        std::string lastError;
        std::string reply; // to the input read; empty: silence
        std::string expected;
    };
    // The first two rows fail on opening; the others open and fail on the input read. The right
    // FCS for 8025 is 4F, so 4E differs only in the check. The echo row answers with the request
    // itself, whose FCS is good.
    const std::vector<Case> table = {
        {"absent", plcmon::platform::IE_HARDWARE, "/dev/ttyUSB7: open: No such file or directory", "",
         "plcmon-probe: Puerto no disponible (/dev/ttyUSB7: open: No such file or directory)\n"},
        {"busy", plcmon::platform::IE_OPEN, "/dev/ttyUSB7: locked (flock) by another program", "",
         "plcmon-probe: El puerto ya está abierto (/dev/ttyUSB7: locked (flock) by another program)\n"},
        {"silent", 1, "", "",
         "plcmon-probe: Timeout (/dev/ttyUSB7: no character within 300 ms after \"\")\n"},
        {"not hex", 1, "", Reply("000G"), "plcmon-probe: '$G' is not a valid integer value (/dev/ttyUSB7)\n"},
        {"wrong FCS", 1, "", "@00RR0080254E*\r",
         "plcmon-probe: Respuesta con FCS erróneo (/dev/ttyUSB7: \"@00RR0080254E*\" in reply to "
         "\"@00RR0000000141*\")\n"},
        {"echo", 1, "", kEntradas,
         "plcmon-probe: Eco de la orden (/dev/ttyUSB7: \"@00RR0000000141*\" in reply to "
         "\"@00RR0000000141*\")\n"},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.what);
        Fresh();
        Driver().SetOpenResult(c.openResult);
        Driver().SetLastError(c.lastError);
        // With no reply scripted the line check is still answered, so the silence falls on the
        // input read.
        if (!c.reply.empty()) {
            Driver().OnWrite(kEntradas, c.reply);
        }
        EXPECT_EQ(RunCommand(Command::Read), kExitLinkFailure);
        EXPECT_EQ(m_err.str(), c.expected);
        EXPECT_EQ(m_out.str(), "");
    }
}

// A PLC whose input word moves on at given polls.
class ProbeWatch : public ProbeRun {
  protected:
    void Pause(std::uint32_t ms) override {
        ProbeRun::Pause(ms);
        // The base class has already counted this pause, so m_polls is at least 1 here and the
        // default m_quitAfter of 0 never requests a quit.
        if (m_polls == m_quitAfter) {
            Driver().SetQuit(true);
        }
    }
    int m_quitAfter = 0;
};

TEST_F(ProbeWatch, PrintsTheStateThenOnlyTheChanges) {
    // Polls 1-2: A0 and the stop input; 3: also start; 4-5: A0 off, A1 on.
    Driver().OnWrite(kEntradas, Reply("0006"), 1, 2);
    // The last argument is how many times a reply is used before the next one takes over. The
    // output reply below has none and serves all five polls.
    Driver().OnWrite(kEntradas, Reply("0007"), 1, 1);
    // From 0007 to 000A bits 0, 2 and 3 change and bit 1 stays set, so the line names start, A0
    // and A1 but not the stop input. This is the fourth poll, after three pauses, hence t3. Polls
    // 2 and 5 repeat the previous word and print nothing.
    Driver().OnWrite(kEntradas, Reply("000A"), 1, 2);
    Driver().OnWrite(kSalidas, Reply("0000"), 1);
    m_quitAfter = 5;
    ASSERT_EQ(RunCommand(Command::Watch), kExitOk) << m_err.str();
    const std::vector<std::string> expected = {
        "t0 EntradaMarcha=0 EntradaParo=1 EntradaA0=1 EntradaA1=0 EntradaB0=0 EntradaB1=0 "
        "EntradaFinalCarrera=0 SalidaCilindroSale=0 SalidaCilindroEntra=0 SalidaGiroIzquierda=0 "
        "SalidaGiroDerecha=0 SalidaCinta=0 SalidaVenturi=0",
        "t2 EntradaMarcha=1",
        "t3 EntradaMarcha=0 EntradaA0=0 EntradaA1=1",
    };
    EXPECT_EQ(OutLines(), expected);
    EXPECT_EQ(m_err.str(), "");
    // The check of the line, five polls of two reads each, then the quit request ends it.
    EXPECT_EQ(Driver().Records(plcmon::testsupport::FakeDriver::Call::WriteComm).size(), 11u);
    EXPECT_FALSE(Driver().IsOpen());
}

} // namespace
