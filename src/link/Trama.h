#pragma once
// Host Link frames: command text, FCS as two upper-case hex digits, "*", CR.
#include <cstdint>
#include <string>
#include <string_view>

namespace plcmon::link {

// Exclusive-or of the character codes of `texto`, starting from 0.
std::uint8_t Fcs(std::string_view texto);

// `texto` followed by its FCS, "*" and a carriage return.
std::string FormarTrama(std::string_view texto);

} // namespace plcmon::link
