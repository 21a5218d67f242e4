#pragma once
// The command line of plcsim and the faults it can play.
#include "Station.h"

#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plcmon::plcsim {

enum class Fault {
    None,
    Silent,      // never answers
    Garbage,     // answers random bytes that are no frame
    Cut,         // sends the first half of each reply, then nothing
    Flood,       // from the first request on, characters without end and without CR
    ErrorReply,  // every read is answered with an error end code
    HangupAfter, // closes the master after N replies
};

struct Options {
    std::string link;                   // symlink to the slave, empty for none
    std::chrono::milliseconds delay{0}; // reply time, from the request's last character in
    // Reply times of their own for reads that begin at a word (100: output
    // word 100), in place of `delay`.
    std::vector<std::pair<int, std::chrono::milliseconds>> readDelays;
    long lineRate = 0; // baud, 0 for an instant line
    std::chrono::milliseconds stroke = std::chrono::duration_cast<std::chrono::milliseconds>(Timing{}.stroke);
    std::chrono::milliseconds swing = std::chrono::duration_cast<std::chrono::milliseconds>(Timing{}.swing);
    Fault fault = Fault::None;
    int hangupAfter = 0;
    bool autostart = false;
    bool readInput = false; // --stdin: button lines on standard input even with --autostart
    bool logSensors = false;
    bool help = false;
    bool version = false;

    // Standard input is read for button lines unless the cycle starts by itself.
    bool ReadsInput() const { return readInput || !autostart; }
};

struct ParsedOptions {
    std::optional<Options> options; // nothing on bad usage
    std::string error;              // why, for the message on stderr
};

ParsedOptions ParseOptions(const std::vector<std::string_view>& args);
std::string Usage();

// The reply time for `request` (a line up to its carriage return): the
// --delay-read of the word a read begins at, else --delay.
std::chrono::milliseconds ReplyDelay(const Options& options, std::string_view request);

// What goes on the line for `reply` under `fault` (Silent, Garbage and Cut
// change it; the others are played by the loop).
std::string ShapeReply(Fault fault, const std::string& reply, std::mt19937& rng);

} // namespace plcmon::plcsim
