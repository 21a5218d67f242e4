/*
 * Checks the two halves of the frame format: building a frame from its text, and judging a reply
 * against the frame that was sent. A frame is the text, its FCS as two upper-case hexadecimal
 * digits, a star and a carriage return, the FCS being the XOR of the text's characters. The
 * judging returns a single fault, so the tables also fix which one wins when several apply.
 */
#include "link/Trama.h"

#include <gtest/gtest.h>

namespace plcmon::link {
namespace {

// For "@00RR00000001" the two R's cancel and nine '0' and one '1' leave 01, so 40 ^ 01 gives 41.
// "@00SC0" has an odd number of zeros, so one 30 remains and 50 becomes 60.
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
        // Two FCS digits, the star and the carriage return: four characters more, even for an
        // empty text.
        EXPECT_EQ(trama.size(), std::string_view(caso.texto).size() + 4);
    }
}

// Named replies to the two polled reads and the mode commands, garbage
// first: the first check that fails names the fault.
TEST(ExaminarRespuesta, NamesTheFirstFaultOfAReply) {
    using D = DefectoRespuesta;
    const std::string entradas = "@00RR0000000141*\r";
    const std::string salidas = "@00RR0100000140*\r";
    const std::string monitor = "@00SC0252*\r";
    const std::string program = "@00SC0050*\r";
    // Frames are given as sent, with the carriage return, and replies as read, without it. In the
    // row with a changed character, '2' became '3', which moves the right FCS from 4F to 4E while
    // the reply still says 4F. The number of words comes from the frame's last four digits before
    // the FCS: 0002 calls for eight digits of data, so four are incomplete, while eight to a
    // one-word read belong to another order. An end code other than 00 is told before the digits
    // are counted, since an error reply need not carry data.
    const struct {
        const char* nombre;
        std::string trama;
        std::string respuesta;
        D defecto;
    } casos[] = {
        {"garbage", entradas, "\x13Zq#&~!?^+=_%$", D::MalFormada},
        {"NUL bytes", entradas, std::string(48, '\0'), D::MalFormada},
        {"empty", entradas, "", D::Incompleta},
        {"only the header", entradas, "@00RR", D::Incompleta},
        {"no star at the end", entradas, "@00RR0080254F", D::Incompleta},
        {"cut at 48 characters", entradas, "@00RR00" + std::string(41, '0'), D::Incompleta},
        {"bad FCS", entradas, "@00RR0080254E*", D::Fcs},
        {"FCS digits not hexadecimal", entradas, "@00RR00802G4*", D::Fcs},
        {"FCS of a character changed on the way", entradas, "@00RR0080354F*", D::Fcs},
        {"echo of the input read", entradas, "@00RR0000000141*", D::Eco},
        {"echo of the output read", salidas, "@00RR0100000140*", D::Eco},
        {"echo of monitor mode", monitor, "@00SC0252*", D::Eco},
        {"another unit", entradas, "@07RR00802548*", D::OtraOrden},
        {"a mode reply to a read", entradas, "@00SC0050*", D::OtraOrden},
        {"a read reply to a mode", monitor, "@00RR0080254F*", D::OtraOrden},
        {"error end code", entradas, "@00RR1342*", D::CodigoFin},
        {"error end code with data", salidas, "@00RR01003042*", D::CodigoFin},
        // The replies of a real PLC.
        {"input word 8025", entradas, "@00RR0080254F*", D::Ninguno},
        {"output word 0030", salidas, "@00RR00003043*", D::Ninguno},
        {"lower-case FCS digits", entradas, "@00RR0080254f*", D::Ninguno},
        {"monitor mode done", monitor, "@00SC0050*", D::Ninguno},
        // Program mode's frame and its good reply are the same text.
        {"program mode done", program, "@00SC0050*", D::Ninguno},
        {"anything in characters 8 and 9", entradas,
         std::string("@00RR00\xFF\x00"
                     "25B8*",
                     14),
         D::Ninguno},
        {"frame given without its carriage return", "@00RR0000000141*", "@00RR0080254F*", D::Ninguno},
        // A read's reply carries four digits a word, no more and no fewer.
        {"two words to a one-word read", entradas, "@00RR00802500004F*", D::OtraOrden},
        {"no word to a one-word read", entradas, "@00RR0040*", D::Incompleta},
        {"one word to a two-word read", "@00RR0000000242*\r", "@00RR0080254F*", D::Incompleta},
        {"two words to a two-word read", "@00RR0000000242*\r", "@00RR00802500004F*", D::Ninguno},
        {"an error reply to a two-word read", "@00RR0000000242*\r", "@00RR1544*", D::CodigoFin},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        EXPECT_EQ(ExaminarRespuesta(caso.trama, caso.respuesta), caso.defecto);
    }
}

// "@**" has no unit or header to compare, so a sound reply from any order passes. "00*" comes back
// as an echo although it lacks the "@" of a reply, so the echo is looked for before the shape.
// With an empty frame the end code, 01 here, is still examined.
TEST(ExaminarRespuesta, AFrameWithoutUnitAndHeaderIsMatchedOnTheEchoAlone) {
    EXPECT_EQ(ExaminarRespuesta("@**\r", "@00SC0050*"), DefectoRespuesta::Ninguno);
    EXPECT_EQ(ExaminarRespuesta("00*\r", "00*"), DefectoRespuesta::Eco);
    EXPECT_EQ(ExaminarRespuesta("", "@00SC0151*"), DefectoRespuesta::CodigoFin);
}

} // namespace
} // namespace plcmon::link
