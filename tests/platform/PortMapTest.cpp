/*
 * Checks the table that turns COM1 to COM8 into device paths, and the parser for the --port option
 * that changes it. The first tests call PortMap directly: its defaults, which names it accepts,
 * and how SetPortPath and Reset alter an entry. The last one feeds texts to ParsePortOption and
 * applies each accepted result to a fresh map, so that parser and map are shown to agree on names.
 */
#include "platform/PortMap.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace plcmon::platform {
namespace {

// COM names count from 1 and ttyS devices from 0, so COM1 is /dev/ttyS0 and COM8 is /dev/ttyS7.
TEST(PortMap, DefaultsAreTtyS0ToTtyS7) {
    PortMap map;
    for (int n = 1; n <= 8; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(map.Path("COM" + std::to_string(n)), "/dev/ttyS" + std::to_string(n - 1));
    }
}

TEST(PortMap, OtherNamesHaveNoPath) {
    PortMap map;
    // The whole name has to match: "COM01" is refused although its number would be 1, and blanks
    // around a name are not trimmed.
    for (const char* name : {"COM0", "COM9", "COM", "COM10", "COM01", "LPT1", "", " COM1", "COM1 ", "CON2"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(map.Path(name), std::nullopt);
    }
}

TEST(PortMap, NamesIgnoreLetterCase) {
    PortMap map;
    EXPECT_EQ(map.Path("com3"), "/dev/ttyS2");
    EXPECT_EQ(map.Path("Com8"), "/dev/ttyS7");
}

TEST(PortMap, SetPortPathChangesOneEntry) {
    PortMap map;
    map.SetPortPath("COM2", "/dev/pts/5");
    EXPECT_EQ(map.Path("COM2"), "/dev/pts/5");
    EXPECT_EQ(map.Path("COM1"), "/dev/ttyS0");
    EXPECT_EQ(map.Path("COM3"), "/dev/ttyS2");
    // Writing ignores letter case just as reading does, so this replaces the entry set as "COM2"
    // instead of adding a second one.
    map.SetPortPath("com2", "/dev/ttyUSB0");
    EXPECT_EQ(map.Path("COM2"), "/dev/ttyUSB0");
    map.Reset();
    EXPECT_EQ(map.Path("COM2"), "/dev/ttyS1");
}

TEST(PortMap, SetPortPathRejectsBadNamesAndEmptyPaths) {
    PortMap map;
    EXPECT_THROW(map.SetPortPath("COM9", "/dev/x"), Exception);
    EXPECT_THROW(map.SetPortPath("LPT1", "/dev/x"), Exception);
    EXPECT_THROW(map.SetPortPath("COM2", ""), Exception);
    // A refused call leaves the entry as it was.
    EXPECT_EQ(map.Path("COM2"), "/dev/ttyS1");
}

struct OptionCase {
    const char* text;
    bool ok;
    const char* name;   // when ok
    const char* path;   // when ok
    const char* reason; // a piece of the message when not ok
};

TEST(ParsePortOption, Table) {
    // The name is judged before the path: "COM0=" has both wrong, and the message is about the
    // name. Without "=" there is nothing to split, so "COM2" gets the general form message. An
    // accepted name comes back in capitals: "com4" gives "COM4".
    const OptionCase cases[] = {
        {"COM2=/dev/x", true, "COM2", "/dev/x", ""},
        {"COM1=/dev/ttyUSB0", true, "COM1", "/dev/ttyUSB0", ""},
        {"COM8=/dev/pts/12", true, "COM8", "/dev/pts/12", ""},
        {"com4=/dev/ttyACM0", true, "COM4", "/dev/ttyACM0", ""},
        {"COM2=/tmp/with space", true, "COM2", "/tmp/with space", ""},
        {"COM2=/dev/a=b", true, "COM2", "/dev/a=b", ""}, // the first "=" splits
        {"COM2=relative/tty", true, "COM2", "relative/tty", ""},
        {"COM9=/dev/x", false, "", "", "\"COM9\" is not a port name"},
        {"COM0=", false, "", "", "\"COM0\" is not a port name"},
        {"COM0=/dev/x", false, "", "", "COM1 to COM8"},
        {"LPT1=/dev/x", false, "", "", "\"LPT1\" is not a port name"},
        {"COM10=/dev/x", false, "", "", "not a port name"},
        {"=/dev/x", false, "", "", "\"\" is not a port name"},
        {"COM2", false, "", "", "expected COMn=PATH"},
        {"", false, "", "", "expected COMn=PATH"},
        {"/dev/ttyS1", false, "", "", "expected COMn=PATH"},
        {"COM2=", false, "", "", "the device path after \"=\" is empty"},
        {" COM2=/dev/x", false, "", "", "not a port name"},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.ok) {
            const PortOption option = ParsePortOption(c.text);
            EXPECT_EQ(option.name, c.name);
            EXPECT_EQ(option.path, c.path);
            PortMap map;
            map.Apply(option);
            EXPECT_EQ(map.Path(c.name), c.path);
        } else {
            try {
                ParsePortOption(c.text);
                // Reached only if nothing was thrown. It records the failure without leaving the
                // loop, so the remaining rows are still tried.
                ADD_FAILURE() << "accepted";
            } catch (const Exception& e) {
                const std::string message = e.what();
                EXPECT_NE(message.find(c.reason), std::string::npos) << message;
                // The message quotes what was given, so the user sees which --port is wrong.
                EXPECT_NE(message.find("--port \"" + std::string(c.text) + "\""), std::string::npos)
                    << message;
            }
        }
    }
}

} // namespace
} // namespace plcmon::platform
