#pragma once
// The commands of plcmon-probe over the program's own serial component and
// controller link. The driver, the pause between polls and the time stamp
// come from outside, so the same code runs on a tty and on a fake.
#include "Options.h"
#include "link/ImagenES.h"
#include "link/Ordenes.h"
#include "link/Traza.h"
#include "platform/CommDriver.h"

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

namespace plcmon {
class Exception;
}

namespace plcmon::probe {

constexpr int kExitOk = 0;
constexpr int kExitLinkFailure = 1;
constexpr int kExitUsage = 2;

// Milliseconds between two polls of `watch`: the program's tick.
constexpr std::uint32_t kWatchIntervalMs = 20;


// "EntradaA0=1 SalidaCinta=0": the signals that differ from `previous`,
// or all thirteen when there is no previous state.
std::string FormatChanges(const link::TImagenES* previous, const link::TImagenES& now);

// The trace of --trace: one line per frame and reply, to a stream.
class StreamTrace : public link::ITraza {
  public:
    explicit StreamTrace(std::ostream& out) : m_out(out) {}
    void Registrar(const link::RegistroTraza& registro) override;

  private:
    std::ostream& m_out;
};

struct Context {
    platform::CommDriver& driver; // COM1 must lead to options.device
    std::ostream& out;
    std::ostream& err;
    std::function<void(std::uint32_t ms)> pause; // between polls; may end early on a quit request
    std::function<std::string()> stamp;          // time stamp of a watch line
    // The descriptors behind `out` and `err`, when there are any: watch ends
    // once the reader of either is gone.
    int outFd = -1;
    int errFd = -1;
};

// Opens COM1 with the options' line settings, runs the command, closes.
// Before closing, what the PLC still owes (run mode's reply, a reply that
// came too late) is drained, so the next program on the line does not take
// it for its own. Failures go to context.err as one line; returns the exit
// status. An output whose reader went away (`watch | head`, a trace piped
// into a reader that quit) ends the command cleanly with kExitOk; any other
// output failure is kExitLinkFailure.
int Run(const Options& options, Context& context);

// True when `fd` is a pipe or socket whose reader has gone (poll reports POLLERR).
bool ReaderGone(int fd);

// "plcmon-probe: Puerto no disponible (/dev/ttyUSB7: open: No such file or directory)"
std::string FailureLine(const Exception& failure, const std::string& device);

// The wall clock as "HH:MM:SS.mmm", local time.
std::string WallClockStamp();
// Sleeps `ms`, or less when a quit is requested.
void PauseUnlessQuit(std::uint32_t ms);

} // namespace plcmon::probe
