#include "link/Trama.h"

#include <gtest/gtest.h>

namespace plcmon::link {
namespace {

TEST(FormarTrama, AppendsFcsStarAndCarriageReturn) {
    const struct {
        const char* texto;
        std::uint8_t fcs;
        const char* trama;
    } casos[] = {
        {"@00RR00000001", 0x41, "@00RR0000000141*\r"},
        {"@00RR01000001", 0x40, "@00RR0100000140*\r"},
        {"@00SC00", 0x50, "@00SC0050*\r"},
        {"@00SC02", 0x52, "@00SC0252*\r"},
        {"@00SC03", 0x53, "@00SC0353*\r"},
        {"@A", 0x01, "@A01*\r"}, // below 16: leading zero
        {"@00SC0", 0x60, "@00SC060*\r"},
        {"\xB0\x0F", 0xBF,
         "\xB0\x0F"
         "BF*\r"}, // upper-case letters, high byte
        {"", 0x00, "00*\r"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.texto);
        EXPECT_EQ(Fcs(caso.texto), caso.fcs);
        const std::string trama = FormarTrama(caso.texto);
        EXPECT_EQ(trama, caso.trama);
        EXPECT_EQ(trama.size(), std::string_view(caso.texto).size() + 4);
    }
}

} // namespace
} // namespace plcmon::link
