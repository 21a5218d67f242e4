// plcmon-probe list over a fake device tree whose nodes lead to pseudo-terminals.
#include "Probe.h"
#include "Process.h"
#include "support/ArbolDispositivos.h"
#include "support/ComoNadie.h"
#include "support/Pty.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace plcmon::probe;
using plcmon::testsupport::ArbolDispositivos;
using plcmon::testsupport::Lines;
using Usb = ArbolDispositivos::Usb;

// The words of a table line: the columns are two spaces or more apart.
std::vector<std::string> Columns(const std::string& line) {
    std::vector<std::string> columns;
    std::size_t from = 0;
    while (from < line.size()) {
        // Only a double space ends a column, so single spaces inside "FTDI FT232R USB UART" stay
        // in it.
        const auto gap = line.find("  ", from);
        columns.push_back(line.substr(from, gap == std::string::npos ? std::string::npos : gap - from));
        if (gap == std::string::npos) {
            break;
        }
        // Skips the rest of the padding. After trailing blanks this gives npos, which is past the
        // size and ends the loop without an extra empty column.
        from = line.find_first_not_of(' ', gap);
    }
    return columns;
}

// Gives every test the same three devices: a USB adapter with a serial number and a stable link, a
// USB board with neither, and a built-in port whose node is no terminal. The two USB nodes lead to
// real pseudo-terminals, so their state can be changed by locking or chmod.
class ProbeList : public ::testing::Test {
  protected:
    void SetUp() override {
        arbol.AnadirUsb("ttyUSB0", Usb{"FTDI", "FT232R USB UART", "A50285BI", "ftdi_sio"});
        arbol.NodoHacia("ttyUSB0", cable.SlavePath());
        // The link is relative, as udev writes them: it climbs two directories from the by-id
        // directory to the node.
        arbol.EnlazarPorId("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "../../ttyUSB0");
        arbol.AnadirUsb("ttyACM0", Usb{"Arduino", "Uno", std::nullopt, "cdc_acm"});
        arbol.NodoHacia("ttyACM0", placa.SlavePath());
        arbol.AnadirUart("ttyS0", 4); // its node is a plain file
    }

    std::vector<std::string> List(const std::string& device = {}) {
        Options o;
        o.command = Command::List;
        o.device = device;
        std::ostringstream out;
        // The full name is needed, since a plain List would find this member function first.
        // Success is expected whatever state the devices are in.
        EXPECT_EQ(plcmon::probe::List(o, arbol.Raices(), out), kExitOk);
        return Lines(out.str());
    }

    // Members are destroyed in reverse order, so the tree goes before the terminals its nodes lead
    // to.
    plcmon::testsupport::Pty cable, placa;
    ArbolDispositivos arbol;
};

TEST_F(ProbeList, OneLineADeviceUnderAHeader) {
    // The lock lasts as long as this descriptor stays open. flock sets separate opens against each
    // other even within one process, so the listing finds the board busy.
    ASSERT_EQ(::flock(placa.SlaveFd(), LOCK_EX | LOCK_NB), 0); // another program has the board
    const auto lines = List();
    const std::vector<std::vector<std::string>> expected = {
        {"DEVICE", "STABLE NAME", "MAKER/MODEL/SERIAL", "STATE"},
        {arbol.Nodo("ttyUSB0"), arbol.PorId("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"),
         "FTDI FT232R USB UART (A50285BI)", "present"},
        {arbol.Nodo("ttyACM0"), "-", "Arduino Uno", "busy"},
        {arbol.Nodo("ttyS0"), "-", "built-in UART", "not a terminal"},
    };
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        EXPECT_EQ(Columns(lines[i]), expected[i]);
        // The columns line up: each starts where the header's does.
        EXPECT_EQ(lines[i].find(expected[i][1], expected[i][0].size()), lines[0].find("STABLE NAME"));
        // The state is the last column, so the search runs from the right.
        EXPECT_EQ(lines[i].rfind(expected[i][3]), lines[0].find("STATE"));
    }
}

// The link, the node and the terminal behind it must all lead to the same row. A path outside the
// tree still gets a row, even if it is absent or a directory, with dashes for what is not known.
TEST_F(ProbeList, DeviceOptionPicksOneByAnyName) {
    const std::string porId = arbol.PorId("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    plcmon::testsupport::Pty otro;
    const struct {
        std::string device;
        std::vector<std::string> row;
    } cases[] = {
        {porId, {arbol.Nodo("ttyUSB0"), porId, "FTDI FT232R USB UART (A50285BI)", "present"}},
        {arbol.Nodo("ttyUSB0"), {arbol.Nodo("ttyUSB0"), porId, "FTDI FT232R USB UART (A50285BI)", "present"}},
        {cable.SlavePath(), {arbol.Nodo("ttyUSB0"), porId, "FTDI FT232R USB UART (A50285BI)", "present"}},
        {otro.SlavePath(), {otro.SlavePath(), "-", "-", "present"}}, // plcsim's kind of device
        {arbol.Raiz() + "/nada", {arbol.Raiz() + "/nada", "-", "-", "absent"}},
        {arbol.Raiz(), {arbol.Raiz(), "-", "-", "not a terminal"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        const auto lines = List(c.device);
        // The header and one row; the check must stop here on failure because lines[1] is read
        // next.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(Columns(lines[1]), c.row);
    }
}

TEST(ProbeListEmpty, SaysSoAndSucceeds) {
    ArbolDispositivos arbol;
    arbol.AnadirUart("ttyS1", 0); // a phantom is no device
    Options o;
    o.command = Command::List;
    std::ostringstream out;
    EXPECT_EQ(List(o, arbol.Raices(), out), kExitOk);
    EXPECT_EQ(out.str(), "no serial devices found\n");
}

// Root lists as nobody, whom the device refuses as it refuses a user.
TEST_F(ProbeList, NoPermissionTellsTheRemedy) {
    // The mode is cleared before the change of user, because nobody does not own the terminal and
    // could not chmod it.
    ASSERT_EQ(::chmod(cable.SlavePath().c_str(), 0), 0);
    const plcmon::testsupport::ComoNadie nadie;
    if (!nadie.Listo()) {
        GTEST_SKIP() << "this root cannot act as an ordinary user here";
    }
    const auto lines = List();
    // A header, three devices, a blank line and the remedy.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(Columns(lines[1]).back(), "no permission");
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[5],
              "no permission: join the dialout group with \"sudo usermod -aG dialout $USER\", then log "
              "in again");
}

} // namespace
