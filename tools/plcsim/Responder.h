#pragma once
// Answers one request line as the station's PLC does.
#include "Station.h"

#include <optional>
#include <string>
#include <string_view>

namespace plcmon::plcsim {

// End codes of the error replies.
namespace endcode {
constexpr std::string_view Fcs = "13";         // the FCS does not match
constexpr std::string_view Format = "14";      // no "*", bad FCS digits, wrong length
constexpr std::string_view Data = "15";        // a word or a mode this PLC does not have
constexpr std::string_view Unsupported = "16"; // unknown command header
} // namespace endcode

class Responder {
  public:
    explicit Responder(Plc& plc) : m_plc(plc) {}

    // Every well-formed read is answered with the data error end code.
    void SetFailReads(bool fail) { m_failReads = fail; }

    // `request` is one line up to and including its carriage return (a
    // missing one is tolerated). Gives the complete reply frame, or nothing
    // when the PLC stays silent: the initialize command and other units.
    std::optional<std::string> Respond(std::string_view request);

  private:
    Plc& m_plc;
    bool m_failReads = false;
};

} // namespace plcmon::plcsim
