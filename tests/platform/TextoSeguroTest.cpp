#include "platform/TextoSeguro.h"

#include <gtest/gtest.h>

namespace plcmon {
namespace {

TEST(TextoSeguro, NothingATerminalWouldActOnGetsThrough) {
    using namespace std::string_literals;
    const struct {
        std::string texto, seguro;
    } casos[] = {
        {"grabacion.vcd", "grabacion.vcd"},
        {"", ""},
        {"/home/ana/Clase 3/señales ñ €.vcd", "/home/ana/Clase 3/señales ñ €.vcd"},
        {"\033[2J\033]0;X\007", "\\x1B[2J\\x1B]0;X\\x07"},
        {"a\0b"s, "a\\x00b"},
        {"línea\r\nsiguiente\t", "línea\\x0D\\x0Asiguiente\\x09"},
        {"\x7F", "\\x7F"},
        {"c:\\x41", "c:\\\\x41"}, // a backslash cannot pass for an escape
        {"\xC2\x9B"
         "31m",
         "\\u009B31m"}, // the C1 CSI, as UTF-8
        {"\x9B"
         "31m",
         "\\x9B31m"},                        // and as a raw byte
        {"\xFF\xFE", "\\xFF\\xFE"},          // not UTF-8
        {"\xC3", "\\xC3"},                   // a sequence cut short
        {"\xC0\xAF", "\\xC0\\xAF"},          // overlong "/"
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"}, // a surrogate
        {"abc\xE2\x80\xAE"
         "gpj.vcd",
         "abc\\u202Egpj.vcd"},                    // right-to-left override
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"}, // a four-byte character stays
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.seguro);
        EXPECT_EQ(TextoSeguro(c.texto), c.seguro);
    }
}

} // namespace
} // namespace plcmon
