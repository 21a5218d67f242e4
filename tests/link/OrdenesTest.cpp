/*
 * Drives the link's menu commands and its two-read poll of inputs and outputs against a fake
 * driver, checking the bytes written, the failure raised and the state left behind. Replies are
 * scripted with OnWrite before the call that provokes them, and time is the driver's own, so waits
 * can be checked to the millisecond. A poll sends the input read, decodes its reply, and only then
 * sends the output read; a failure ends it there and keeps what was already decoded. The last
 * tests take the hexadecimal digit conversion on its own, since its message is what a failed poll
 * reports.
 */
#include "link/Ordenes.h"
#include "LinkFixture.h"
#include "link/Trama.h"

#include <cctype>
#include <functional>
#include <optional>
#include <ostream>

namespace plcmon::link {

// gtest prints images through this (found by argument lookup).
void PrintTo(const TImagenES& i, std::ostream* os) {
    *os << "E" << i.EntradaMarcha << i.EntradaParo << i.EntradaA0 << i.EntradaA1 << i.EntradaB0 << i.EntradaB1
        << i.EntradaFinalCarrera << " S" << i.SalidaCilindroSale << i.SalidaCilindroEntra
        << i.SalidaGiroIzquierda << i.SalidaGiroDerecha << i.SalidaCinta << i.SalidaVenturi;
}

namespace {

using testsupport::FakeDriver;
using Call = FakeDriver::Call;

// --- the menu commands -----------------------------------------------------

struct CasoOrden {
    const char* nombre;
    std::function<void(TEnlace&)> orden;
    std::string linea; // exactly what goes on the line
    bool intercambio;  // flushes first and reads a reply
};

// The last two digits before the star are the XOR of the characters ahead of them. For "@00SC02"
// the pairs of equal zeros cancel: 40 ^ 53 ^ 43 gives 50, then 30 ^ 32 adds 02, so the frame ends
// in 52.
const CasoOrden kOrdenes[] = {
    {"Inicializa", [](TEnlace& e) { e.Inicializa(); }, std::string("@**\r"), false},
    {"ModoRun", [](TEnlace& e) { e.ModoRun(); }, "@00SC0353*\r", false},
    {"ModoMonitor", [](TEnlace& e) { e.ModoMonitor(); }, "@00SC0252*\r", true},
    {"ModoProgram", [](TEnlace& e) { e.ModoProgram(); }, "@00SC0050*\r", true},
};

// Stale bytes are queued before each command to tell the two kinds apart: an exchange has to flush
// them to read a clean reply, while a one-way command must leave the queue untouched.
TEST_F(LinkTest, CommandsPutTheirExactBytesOnTheLine) {
    for (const auto& caso : kOrdenes) {
        SCOPED_TRACE(caso.nombre);
        TEnlace propio(com); // owes nothing from the case before (run mode's reply)
        // A one-way case leaves its stale bytes and reply in the queue, and InQueue is compared
        // whole, so the port is emptied first. The records are cleared after that, so that no
        // driver call made by Vaciar counts as the command's own.
        com.Vaciar();
        driver.ClearRecords();
        driver.Deliver("stale");
        // The same reply serves each case: a good end code 00 to a mode command. It falls due 20
        // ms after the write, hence the Advance(20) below before the queue of a one-way command is
        // looked at.
        driver.OnWrite(caso.linea,
                       "@00SC00"
                       "50*\r",
                       20, 1);
        EXPECT_EQ(Mensaje([&] { caso.orden(propio); }), "");
        const auto escritos = driver.Records(Call::WriteComm);
        ASSERT_EQ(escritos.size(), 1u);
        EXPECT_EQ(escritos[0].data, caso.linea);
        EXPECT_EQ(!driver.Records(Call::FlushComm).empty(), caso.intercambio);
        EXPECT_EQ(!driver.Records(Call::ReadComm).empty(), caso.intercambio);
        if (!caso.intercambio) {
            driver.Advance(20);
            // Nothing flushed, nothing read: the stale bytes and any reply stay queued.
            EXPECT_EQ(driver.InQueue(), "stale@00SC0050*\r");
        }
    }
}

// No reply is scripted here. The exchanges must use up exactly the 300 ms time-out, and the
// one-way commands must return without moving the clock at all.
TEST_F(LinkTest, OnlyTheExchangesWaitForASilentPlc) {
    for (const auto& caso : kOrdenes) {
        SCOPED_TRACE(caso.nombre);
        TEnlace propio(com); // owes nothing from the case before
        const std::uint32_t inicio = driver.Now();
        EXPECT_EQ(Mensaje([&] { caso.orden(propio); }), caso.intercambio ? "Timeout" : "");
        EXPECT_EQ(driver.Now() - inicio, caso.intercambio ? 300u : 0u);
    }
}

// "@00SC02" refused with end code 02 comes back byte for byte as its own
// echo: the message says both, and still begins as an echo's does.
TEST_F(LinkTest, AnEchoThatReadsAsARefusalSaysBoth) {
    const std::string ambas =
        "Eco de la orden, o el autómata la rechazó con el código de fin 02: las dos respuestas son idénticas";
    // Only the first row can be read both ways. The input read's echo has 00 where an end code
    // stands, so it refuses nothing, and the third has FCS 53 where 52 is right, so it cannot be a
    // genuine refusal.
    const struct {
        const char* nombre;
        std::string trama, respuesta, mensaje;
    } casos[] = {
        {"monitor mode", FormarTrama(kModoMonitor), "@00SC0252*", ambas},
        {"the input read", FormarTrama(kLeerEntradas), "@00RR0000000141*", "Eco de la orden"},
        {"a frame with a wrong FCS echoed", "@00SC0253*\r", "@00SC0253*", "Eco de la orden"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        ASSERT_EQ(ExaminarRespuesta(caso.trama, caso.respuesta), DefectoRespuesta::Eco);
        EXPECT_EQ(MensajeDefecto(DefectoRespuesta::Eco, caso.respuesta), caso.mensaje);
    }
    // The same ambiguity again, now through the whole exchange, to see that the link raises the
    // long message and not just the echo's beginning.
    driver.OnWrite(FormarTrama(kModoMonitor), "@00SC0252*\r", 5, 1);
    EXPECT_EQ(Mensaje([&] { enlace.ModoMonitor(); }), ambas);
}

// The one-way commands must fail as well, although they read nothing back: a closed port is
// reported before a byte is written.
TEST_F(LinkTest, CommandsOnAClosedPortRaise) {
    com.Cerrar();
    for (const auto& caso : kOrdenes) {
        SCOPED_TRACE(caso.nombre);
        EXPECT_EQ(Mensaje([&] { caso.orden(enlace); }), "Operación no disponible en puerto desconectado");
    }
    EXPECT_EQ(driver.Written(), "");
}

// --- the I/O poll ----------------------------------------------------------

// The image of input word `e` (bits 00-06) and output word `s` (bits 00-05).
TImagenES Imagen(int e, int s) {
    // Each mask picks one bit of the word. Imagen(0x25, 0x30) sets bits 0, 2 and 5 of the inputs
    // (EntradaMarcha, EntradaA0, EntradaB1) and bits 4 and 5 of the outputs (SalidaCinta,
    // SalidaVenturi).
    TImagenES i;
    i.EntradaMarcha = e & 0x01;
    i.EntradaParo = e & 0x02;
    i.EntradaA0 = e & 0x04;
    i.EntradaA1 = e & 0x08;
    i.EntradaB0 = e & 0x10;
    i.EntradaB1 = e & 0x20;
    i.EntradaFinalCarrera = e & 0x40;
    i.SalidaCilindroSale = s & 0x01;
    i.SalidaCilindroEntra = s & 0x02;
    i.SalidaGiroIzquierda = s & 0x04;
    i.SalidaGiroDerecha = s & 0x08;
    i.SalidaCinta = s & 0x10;
    i.SalidaVenturi = s & 0x20;
    return i;
}

// Every field of the previous poll is true, so a false one was set by this poll.
const TImagenES kAnterior = Imagen(0x7F, 0x3F);

// How the poll ended: no exception, an EConvertError from a bad digit, or another Exception from
// the line or the reply's checks.
enum class Fallo { Ninguno, Conversion, General };

// One poll: what the PLC answers to each read, and what the caller must find afterwards.
struct CasoSondeo {
    const char* nombre;
    // Replies are given without their carriage return, which the test adds. An empty string
    // therefore still sends a lone carriage return and is an incomplete reply, whereas none sends
    // nothing and ends in a time-out.
    std::optional<std::string> entradas; // reply to the first read; none: silent
    std::optional<std::string> salidas;
    Fallo fallo;
    std::string mensaje;
    // The image after the poll, failed or not. Fields not reached keep their value from kAnterior.
    TImagenES imagen;
    // False when the first read failed, since the output read must then not go out.
    bool segundaEnviada;
};

// Makes gtest show the case's name when it prints the parameter.
void PrintTo(const CasoSondeo& c, std::ostream* os) {
    *os << c.nombre;
}

class Sondeo : public LinkTest, public ::testing::WithParamInterface<CasoSondeo> {};

// Characters count from 1: in "@00RR0080254F*" the tenth is '2' and the eleventh '5', giving the
// input byte 0x25. Character 10 holds the high digit, character 11 the low one.
TEST_P(Sondeo, DecodesCharacters10And11OfBothReplies) {
    const CasoSondeo& caso = GetParam();
    const std::string primera = FormarTrama(kLeerEntradas);
    const std::string segunda = FormarTrama(kLeerSalidas);
    // The replies below are keyed to these frames, so a frame formed wrongly would still find its
    // reply. Pinning the literal text first rules that out.
    ASSERT_EQ(primera, "@00RR0000000141*\r");
    ASSERT_EQ(segunda, "@00RR0100000140*\r");
    if (caso.entradas) {
        driver.OnWrite(primera, *caso.entradas + "\r", 6);
    }
    if (caso.salidas) {
        driver.OnWrite(segunda, *caso.salidas + "\r", 6);
    }

    TImagenES imagen = kAnterior;
    Fallo fallo = Fallo::Ninguno;
    std::string mensaje;
    // The conversion failure is caught ahead of the general one, so that it is recorded as its own
    // kind and not swallowed by the wider handler.
    try {
        enlace.LeerEntradasSalidas(imagen);
    } catch (const EConvertError& e) {
        fallo = Fallo::Conversion;
        mensaje = e.Message();
    } catch (const Exception& e) {
        fallo = Fallo::General;
        mensaje = e.Message();
    }
    EXPECT_EQ(fallo, caso.fallo);
    EXPECT_EQ(mensaje, caso.mensaje);
    EXPECT_EQ(imagen, caso.imagen);
    // Comparing the whole output also checks the order of the two reads and that neither was
    // repeated.
    EXPECT_EQ(driver.Written(), caso.segundaEnviada ? primera + segunda : primera);
}

// Begins with the closing quote: a case puts the opening quote, "$" and the bad character in
// front, as in "'$G" for 'G'.
const std::string kNoValido = "' is not a valid integer value";

// `texto` with its FCS and "*": a reply as the PLC frames it.
std::string R(std::string_view texto) {
    // FormarTrama ends the frame with a carriage return, which the test adds itself, so it is
    // dropped here. R("@00RR00007F") gives "@00RR00007F31*".
    std::string r = FormarTrama(texto);
    r.pop_back();
    return r;
}

// The expected images show that character 11 is decoded before character 10. With "X5" after an
// image of all ones, the low digit 5 is already stored when 'X' fails, so the inputs read 0x75;
// with "2G" nothing has changed. The reply with a NUL byte is built with an explicit length of 11,
// because a plain literal would end at the NUL, and it is split after \x00 so that the escape does
// not take in the digits "30".
INSTANTIATE_TEST_SUITE_P(
    Respuestas, Sondeo,
    ::testing::Values(
        CasoSondeo{"worked example", "@00RR0080254F*", "@00RR00003043*", Fallo::Ninguno, "",
                   Imagen(0x25, 0x30), true},
        CasoSondeo{"all clear", "@00RR00000040*", "@00RR00000040*", Fallo::Ninguno, "", Imagen(0, 0), true},
        CasoSondeo{"all set", R("@00RR00007F"), R("@00RR00003F"), Fallo::Ninguno, "", Imagen(0x7F, 0x3F),
                   true},
        CasoSondeo{"lower case digits", R("@00RR00007a"), R("@00RR00002d"), Fallo::Ninguno, "",
                   Imagen(0x7A, 0x2D), true},
        CasoSondeo{"characters 8 and 9 ignored", R("@00RR00G*25"),
                   R(std::string("@00RR00\xFF\x00"
                                 "30",
                                 11)),
                   Fallo::Ninguno, "", Imagen(0x25, 0x30), true},
        CasoSondeo{"bad character 11 of the first reply", R("@00RR00002G"), "@00RR00003043*",
                   Fallo::Conversion, "'$G" + kNoValido, kAnterior, false},
        CasoSondeo{"bad character 10 of the first reply", R("@00RR0000X5"), "@00RR00003043*",
                   Fallo::Conversion, "'$X" + kNoValido, Imagen(0x75, 0x3F), false},
        CasoSondeo{"bad character 11 of the second reply", "@00RR0080254F*", R("@00RR00003 "),
                   Fallo::Conversion, "'$ " + kNoValido, Imagen(0x25, 0x3F), true},
        CasoSondeo{"bad character 10 of the second reply", "@00RR0080254F*", R("@00RR0000-3"),
                   Fallo::Conversion, "'$-" + kNoValido, Imagen(0x7F & 0x25, 0x33), true},
        CasoSondeo{"non-ASCII character in the message as UTF-8",
                   R("@00RR0000\xE9"
                     "5"),
                   "@00RR00003043*", Fallo::Conversion, "'$\xC3\xA9" + kNoValido, Imagen(0x75, 0x3F), false},
        CasoSondeo{"a good reply too short to decode", R("@00RR00"), "@00RR00003043*", Fallo::General,
                   "Respuesta incompleta", kAnterior, false},
        CasoSondeo{"garbage", "zz\x7f", "@00RR00003043*", Fallo::General, "Respuesta mal formada", kAnterior,
                   false},
        CasoSondeo{"no FCS and no star", "@00RR000025", "@00RR00003043*", Fallo::General,
                   "Respuesta incompleta", kAnterior, false},
        CasoSondeo{"wrong FCS on the first reply", "@00RR0080254E*", "@00RR00003043*", Fallo::General,
                   "Respuesta con FCS erróneo", kAnterior, false},
        CasoSondeo{"wrong FCS on the second reply", "@00RR0080254F*", "@00RR00003042*", Fallo::General,
                   "Respuesta con FCS erróneo", Imagen(0x25, 0x3F), true},
        CasoSondeo{"echo of the first read", "@00RR0000000141*", "@00RR00003043*", Fallo::General,
                   "Eco de la orden", kAnterior, false},
        CasoSondeo{"echo of the second read", "@00RR0080254F*", "@00RR0100000140*", Fallo::General,
                   "Eco de la orden", Imagen(0x25, 0x3F), true},
        CasoSondeo{"another unit", "@07RR00802548*", "@00RR00003043*", Fallo::General,
                   "Respuesta a otra orden", kAnterior, false},
        CasoSondeo{"a mode reply to the second read", "@00RR0080254F*", "@00SC0050*", Fallo::General,
                   "Respuesta a otra orden", Imagen(0x25, 0x3F), true},
        CasoSondeo{"error reply to the first read", "@00RR1342*", "@00RR00003043*", Fallo::General,
                   "El autómata respondió con el código de fin 13", kAnterior, false},
        CasoSondeo{"end code not 00 with data", R("@00RR130025"), "@00RR00003043*", Fallo::General,
                   "El autómata respondió con el código de fin 13", kAnterior, false},
        CasoSondeo{"empty reply to the second read", "@00RR0080254F*", "", Fallo::General,
                   "Respuesta incompleta", Imagen(0x25, 0x3F), true},
        CasoSondeo{"silent PLC on the first read", std::nullopt, "@00RR00003043*", Fallo::General, "Timeout",
                   kAnterior, false},
        CasoSondeo{"silent PLC on the second read", "@00RR0080254F*", std::nullopt, Fallo::General, "Timeout",
                   Imagen(0x25, 0x3F), true}),
    [](const ::testing::TestParamInfo<CasoSondeo>& p) {
        // gtest accepts only letters, digits and underscores in a parameter's name, and the names
        // must differ. "all clear" becomes "all_clear"; two cases differing only in punctuation
        // would clash.
        std::string nombre;
        for (const char* c = p.param.nombre; *c != '\0'; ++c) {
            // The cast matters: isalnum is undefined for a negative char.
            nombre += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        }
        return nombre;
    });

// Eleven characters are enough for the decoders, which check neither FCS nor star. The poll
// refuses such a reply as incomplete before decoding it. Each decoder fills its own half of the
// image, so both can share one.
TEST(Decodificar, NeedsNoMoreThanCharacters10And11) {
    TImagenES imagen;
    DecodificarEntradas("@00RR000025", imagen);
    DecodificarSalidas("@00RR000030", imagen);
    EXPECT_EQ(imagen, Imagen(0x25, 0x30));
}

// A perfectly good reply is scripted, so only the driver's read error can be what stops the poll,
// before the image changes or the second read is sent.
TEST_F(LinkTest, ReadErrorOnTheFirstReadEndsThePoll) {
    driver.OnWrite(FormarTrama(kLeerEntradas), "@00RR0080254F*\r", 6);
    driver.SetReadError(-1);
    TImagenES imagen = kAnterior;
    EXPECT_EQ(Mensaje([&] { enlace.LeerEntradasSalidas(imagen); }), "Error de lectura");
    EXPECT_EQ(imagen, kAnterior);
    EXPECT_EQ(driver.Written(), FormarTrama(kLeerEntradas));
}

// --- the "$" conversion ----------------------------------------------------

TEST(ValorHex, AcceptsHexDigitsOfEitherCaseAndNothingElse) {
    // Runs through all 256 byte values, including those that are negative where char is signed.
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        SCOPED_TRACE(b);
        const bool hex = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'F') || (b >= 'a' && b <= 'f');
        if (hex) {
            EXPECT_EQ(ValorHex(c), std::stoi(std::string(1, c), nullptr, 16));
        } else {
            EXPECT_THROW(ValorHex(c), EConvertError);
        }
    }
}

// The character comes off the line as a single byte of code page 1252, but the message is UTF-8,
// so one byte may turn into two or three: 0xFF becomes C3 BF.
TEST(ValorHex, MessageQuotesTheConvertedTextInUtf8) {
    const struct {
        char c;
        std::string texto;
    } casos[] = {
        {'*', "$*"},
        {'g', "$g"},
        {'\x80', "$\xE2\x82\xAC"}, // euro sign of code page 1252
        {'\xA0', "$\xC2\xA0"},
        {'\xFF', "$\xC3\xBF"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.texto);
        try {
            ValorHex(caso.c);
            // Without this, a character wrongly accepted would let the case pass unnoticed.
            ADD_FAILURE() << "no failure";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), "'" + caso.texto + "' is not a valid integer value");
        }
    }
}

} // namespace
} // namespace plcmon::link
