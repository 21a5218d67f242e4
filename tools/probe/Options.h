#pragma once
// plcmon-probe's command line, parsed without touching any device so that
// every usage can be checked in a unit test.
#include "serial/TSyncCom.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plcmon::probe {

enum class Command { None, Read, Watch, Mode, Init, List };
enum class Mode { Program, Monitor, Run };

struct Options {
    std::string device; // required, except for list (where it picks one device)
    // The program's start-up line settings.
    int baud = 9600;
    int dataBits = 7;
    serial::TParidadCom parity = serial::pcPar;
    int stopBits = 2;
    bool trace = false;
    Command command = Command::None;
    Mode mode = Mode::Monitor; // only with Command::Mode
    bool help = false;
    bool version = false;
};

struct ParsedOptions {
    std::optional<Options> options; // nothing when the usage is bad
    std::string error;              // why, when it is
};

// `args` without the program name. "--help" and "--version" win over
// everything that follows them.
ParsedOptions ParseOptions(const std::vector<std::string_view>& args);

std::string Usage();
std::string VersionText(); // "plcmon-probe 1.0.0"

} // namespace plcmon::probe
