// plcmon-probe: the station's PLC from a terminal, over plcmon's own link.
#include "Options.h"
#include "Probe.h"
#include "platform/QuitRequest.h"
#include "platform/TtyDriver.h"

#include <csignal>
#include <iostream>
#include <unistd.h>

int main(int argc, char** argv) {
    using namespace plcmon::probe;
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const ParsedOptions parsed = ParseOptions(args);
    if (!parsed.options) {
        std::cerr << "plcmon-probe: " << parsed.error << "\n\n" << Usage();
        return kExitUsage;
    }
    const Options& options = *parsed.options;
    if (options.help) {
        std::cout << Usage();
        return kExitOk;
    }
    if (options.version) {
        std::cout << VersionText() << '\n';
        return kExitOk;
    }

    // Ctrl+C and SIGTERM end a serial wait at once instead of killing us mid-frame.
    plcmon::platform::QuitRequest::Instance().InstallSignalHandlers();
    // A reader that goes away (`watch | head -2`) is a failed write, seen
    // and answered by closing the port with its old settings, not a death.
    std::signal(SIGPIPE, SIG_IGN);
    plcmon::platform::TtyDriver& driver = plcmon::platform::DefaultTtyDriver();
    if (!options.device.empty()) { // `list` may do without
        driver.SetPortPath("COM1", options.device);
    }
    Context context{driver,         std::cout,     std::cerr,    PauseUnlessQuit,
                    WallClockStamp, STDOUT_FILENO, STDERR_FILENO};
    return Run(options, context);
}
