#pragma once
// What a message quotes from outside (a file's name, a word read from a
// file, a command-line argument) reaches a terminal, a trace and a window:
// a control byte there could clear the screen, retitle the terminal or cut
// the message at a NUL. Every such quote goes through TextoSeguro.
#include <string>
#include <string_view>

namespace plcmon {

// `texto` with nothing a terminal would act on: C0 and C1 controls, DEL and
// bytes that are not UTF-8 become "\xNN", the bidirectional overrides become
// "\u202E" and the like, and a backslash is doubled so the result reads back
// unambiguously. Printable UTF-8 stays as it is.
std::string TextoSeguro(std::string_view texto);

} // namespace plcmon
