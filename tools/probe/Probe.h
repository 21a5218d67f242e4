#pragma once
// The commands of plcmon-probe over the program's own serial component and
// controller link. The driver, the pause between polls and the time stamp
// come from outside, so the same code runs on a tty and on a fake.
#include "Options.h"
#include "link/Eventos.h"
#include "link/ImagenES.h"
#include "link/Ordenes.h"
#include "platform/CommDriver.h"
#include "platform/Dispositivos.h"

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
class StreamTrace : public link::IEventos {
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

// Opens COM1 with the options' line settings, runs the command, closes;
// `list` opens no port (see List, over RootsFromEnvironment()).
// Before closing, what the PLC still owes (run mode's reply, a reply that
// came too late) is drained, so the next program on the line does not take
// it for its own. Failures go to context.err as one line; returns the exit
// status. An output whose reader went away (`watch | head`, a trace piped
// into a reader that quit) ends the command cleanly with kExitOk; any other
// output failure is kExitLinkFailure.
int Run(const Options& options, Context& context);

// `list`: the serial devices under `roots` as a table (node, stable name,
// maker/model/serial, state), one line a device after a header line; with
// options.device, that device's line only (found by any of its names, or
// shown by its path alone when it is none of them). "no serial devices
// found" when there are none. kExitOk unless the output fails.
int List(const Options& options, const platform::TRaices& roots, std::ostream& out);

// The state's word in the table: "present", "absent", "busy", "no permission", "not a terminal".
const char* StateWord(platform::TEstadoDispositivo state);

// Where `list` looks: /dev and /sys, or DIR/dev and DIR/sys when the
// environment has PLCMON_PROBE_ROOT=DIR (a fake tree, for tests).
platform::TRaices RootsFromEnvironment();

// True when `fd` is a pipe or socket whose reader has gone (poll reports POLLERR).
bool ReaderGone(int fd);

// "plcmon-probe: Puerto no disponible (/dev/ttyUSB7: open: No such file or directory)"
std::string FailureLine(const Exception& failure, const std::string& device);

// The wall clock as "HH:MM:SS.mmm", local time.
std::string WallClockStamp();
// Sleeps `ms`, or less when a quit is requested.
void PauseUnlessQuit(std::uint32_t ms);

} // namespace plcmon::probe
