#include "diagnostico/Csv.h"

#include "Rfc4180.h"

#include <gtest/gtest.h>

namespace plcmon::diagnostico {
namespace {

using link::FinRespuesta;
using link::RegistroTraza;
using link::Sentido;

TEST(Csv, FieldsAreQuotedOnlyWhenTheyMustBe) {
    const struct {
        std::string texto, campo;
    } casos[] = {
        {"@00RR0000000040*", "@00RR0000000040*"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"di \"hola\"", "\"di \"\"hola\"\"\""},
        {"\"", "\"\"\"\""},
        {"linea\r\nsiguiente", "\"linea\r\nsiguiente\""},
        // What a spreadsheet would run as a formula is made text.
        {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"+1", "'+1"},
        {"-2", "'-2"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"@00RR00|cmd", "'@00RR00|cmd"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto);
        EXPECT_EQ(CampoCsv(c.texto), c.campo);
    }
}

TEST(Csv, RowsReadBackAsTheirFields) {
    const struct {
        std::uint64_t ms;
        TLinea linea;
        std::vector<std::string> campos;
    } casos[] = {
        {0,
         LineaDe({5, Sentido::Escrito, "@00RR0000000141*\r", FinRespuesta::Completa, -1}),
         {"0", "escrito", "@00RR0000000141*<CR>", "", "completa"}},
        {20,
         LineaDe({25, Sentido::Leido, "@00RR0000000040*", FinRespuesta::Completa, 18}),
         {"20", "leido", "@00RR0000000040*", "18", "completa"}},
        {21,
         LineaDe({26, Sentido::Leido, "a\"b,c\r\nd\x01\xFF", FinRespuesta::Cortada, 48}),
         {"21", "leido", "a\"b,c<CR><LF>d<SOH><xFF>", "48", "cortada"}},
        {300,
         LineaDe({305, Sentido::Leido, "", FinRespuesta::Timeout, 300}),
         {"300", "leido", "", "300", "timeout"}},
        {301,
         LineaDeFallo(306, "Error de lectura", "COM2: /dev/ttyS1: Input/output error"),
         {"301", "fallo", "Error de lectura (COM2: /dev/ttyS1: Input/output error)", "", "fallo"}},
        {302,
         LineaDeFallo(307, "'$,' is not a valid integer value", ""),
         {"302", "fallo", "'$,' is not a valid integer value", "", "fallo"}},
    };
    std::string texto = CabeceraCsv();
    for (const auto& c : casos) {
        texto += FilaCsv(c.ms, c.linea);
    }
    const auto filas = prueba::LeerCsv(texto);
    ASSERT_EQ(filas.size(), std::size(casos) + 1);
    EXPECT_EQ(filas[0], (std::vector<std::string>{"time", "direction", "text", "round trip", "result"}));
    for (std::size_t i = 0; i < std::size(casos); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(filas[i + 1], casos[i].campos);
    }
}

} // namespace
} // namespace plcmon::diagnostico
