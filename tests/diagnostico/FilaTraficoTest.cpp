/*
 * Checks how a link trace record or a failure becomes one row of printable text, and how a bounded
 * log hands those rows to a reader. Records go through FilaDe and failures through FilaDeFallo;
 * the rows enter TRegistroTrafico with Anadir and come out with Desde. Desde returns a position,
 * which the reader passes back on its next call to get only newer rows.
 */
#include "diagnostico/FilaTrafico.h"
#include "diagnostico/Registro.h"

#include <gtest/gtest.h>

namespace plcmon::diagnostico {
namespace {

using link::FinRespuesta;
using link::RegistroTraza;
using link::Sentido;

TEST(Linea, FramesAreEscapedAndCut) {
    const struct {
        std::string bytes;
        // The limit counts input bytes, not printed characters: with 2, four CRs print as <CR><CR>
        // and the two bytes left out go into the suffix.
        std::size_t maximo;
        std::string texto;
    } casos[] = {
        {"@00RR0000000141*\r", 256, "@00RR0000000141*<CR>"},
        {std::string("\x00\x1B\x7F", 3), 256, "<NUL><ESC><DEL>"},
        {"\x80\xFF", 256, "<x80><xFF>"},
        {"ABCDEFGH", 3, "ABC [+5 bytes]"},
        {"\r\r\r\r", 2, "<CR><CR> [+2 bytes]"},
        {"", 256, ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto);
        EXPECT_EQ(Imprimible(c.bytes, c.maximo, true), c.texto);
    }
}

TEST(Linea, RepliesKeepRoundTripAndEnding) {
    const TFilaTrafico leida =
        FilaDe(RegistroTraza{500, Sentido::Leido, "@00RR", FinRespuesta::Timeout, 300});
    EXPECT_EQ(leida.tipo, TipoFila::Leido);
    EXPECT_EQ(leida.fin, FinRespuesta::Timeout);
    EXPECT_EQ(leida.vuelta, 300);
    EXPECT_EQ(leida.ms, 500u);
    // A written frame has no round trip of its own.
    const TFilaTrafico escrita =
        FilaDe(RegistroTraza{1, Sentido::Escrito, "@**\r", FinRespuesta::Completa, 7});
    // The record carries 7, so the -1 shows that FilaDe drops the value for a written frame
    // instead of copying it.
    EXPECT_EQ(escrita.vuelta, -1);
    EXPECT_EQ(escrita.texto, "@**<CR>");
}

TEST(Linea, EachEndingOfAReplyHasTheTracesWord) {
    const struct {
        FinRespuesta fin;
        const char* nombre;
    } casos[] = {
        {FinRespuesta::Completa, "completa"},     {FinRespuesta::Cortada, "cortada"},
        {FinRespuesta::Timeout, "timeout"},       {FinRespuesta::Descartada, "descartada"},
        {FinRespuesta::Abandonada, "abandonada"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        const RegistroTraza r{5, Sentido::Leido, "@00RR", c.fin, 3};
        EXPECT_STREQ(NombreResultado(FilaDe(r)), c.nombre);
        const bool marcada =
            link::FormatearLinea(r).find(std::string(" [") + c.nombre + "]") != std::string::npos;
        // Only a complete reply goes unmarked in the trace line.
        EXPECT_EQ(marcada, c.fin != FinRespuesta::Completa);
    }
}

TEST(Linea, FailuresKeepTheirUtf8Words) {
    const TFilaTrafico f = FilaDeFallo(9, "Operación no disponible en puerto desconectado", "COM2\n");
    EXPECT_EQ(f.tipo, TipoFila::Fallo);
    EXPECT_STREQ(NombreResultado(f), "fallo");
    // The detail's line feed is escaped, while the two bytes of each ó stay as they are. An empty
    // detail leaves out the parentheses too.
    EXPECT_EQ(f.texto, "Operación no disponible en puerto desconectado (COM2<LF>)");
    EXPECT_EQ(FilaDeFallo(9, "Timeout", "").texto, "Timeout");
}

TEST(Linea, AMebibyteWithoutCarriageReturnMakesOneShortLine) {
    const std::string flood(1 << 20, '\x01');
    const TFilaTrafico l = FilaDe(RegistroTraza{0, Sentido::Leido, flood, FinRespuesta::Cortada, 20});
    EXPECT_EQ(l.texto.substr(0, 10), "<SOH><SOH>");
    // Each 0x01 prints as five characters, so the bytes kept take 5 * kBytesPorFila and the sixth
    // share is room for the suffix.
    EXPECT_LT(l.texto.size(), 6 * kBytesPorFila);
    EXPECT_NE(l.texto.find("[+" + std::to_string((1 << 20) - kBytesPorFila) + " bytes]"), std::string::npos);
}

TEST(RegistroTrafico, KeepsTheLastLinesUnderAFlood) {
    TRegistroTrafico registro(5000);
    const std::string binario(4096, '\xAA');
    for (std::uint32_t i = 0; i < 20000; ++i) {
        registro.Anadir(FilaDe(RegistroTraza{i, Sentido::Leido, binario, FinRespuesta::Cortada, 1}));
    }
    EXPECT_EQ(registro.Tamano(), 5000u);
    std::vector<TFilaTrafico> lineas;
    // The position counts rows ever added, not rows held: 20000 came and 5000 stay, so the oldest
    // one left is number 15000.
    EXPECT_EQ(registro.Desde(0, lineas), 20000u);
    ASSERT_EQ(lineas.size(), 5000u);
    EXPECT_EQ(lineas.front().ms, 15000u);
    EXPECT_EQ(lineas.back().ms, 19999u);
    for (const auto& l : lineas) {
        ASSERT_LT(l.texto.size(), 6 * kBytesPorFila);
    }
}

TEST(RegistroTrafico, AReaderGetsOnlyWhatCameAfterItsLastLine) {
    TRegistroTrafico registro(3);
    std::vector<TFilaTrafico> lineas;
    std::uint64_t siguiente = registro.Desde(0, lineas);
    EXPECT_EQ(siguiente, 0u);
    for (std::uint32_t ms : {10u, 20u}) {
        registro.Anadir(FilaDeFallo(ms, "Timeout", ""));
    }
    siguiente = registro.Desde(siguiente, lineas);
    ASSERT_EQ(lineas.size(), 2u);
    lineas.clear();
    // The reader stands at position 2. After these four the log holds 40, 50 and 60, so the row
    // for 30 is gone before it was read and the reader simply skips it.
    for (std::uint32_t ms : {30u, 40u, 50u, 60u}) {
        registro.Anadir(FilaDeFallo(ms, "Timeout", ""));
    }
    // Four came, three are kept: the reader gets those, then nothing more.
    siguiente = registro.Desde(siguiente, lineas);
    EXPECT_EQ(siguiente, 6u);
    ASSERT_EQ(lineas.size(), 3u);
    EXPECT_EQ(lineas.front().ms, 40u);
    lineas.clear();
    EXPECT_EQ(registro.Desde(siguiente, lineas), 6u);
    EXPECT_TRUE(lineas.empty());
    registro.Limpiar();
    // Clearing drops the rows but not the count, so positions go on from 6.
    EXPECT_EQ(registro.Desde(0, lineas), 6u);
    EXPECT_TRUE(lineas.empty());
}

} // namespace
} // namespace plcmon::diagnostico
