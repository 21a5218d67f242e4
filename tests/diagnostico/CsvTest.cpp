/*
 * Checks the CSV text of a traffic log at three levels: one field through CampoCsv, whole rows
 * through CabeceraCsv and FilaCsv, and the time column through HoraCsv. The row test joins the
 * header and its rows into one text and parses it back with prueba::LeerCsv, so quoting is judged
 * by what a reader recovers. The time test changes the process-wide TZ variable for each case and
 * puts it back afterwards.
 */
#include "diagnostico/Csv.h"

#include "Rfc4180.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace plcmon::diagnostico {
namespace {

using link::FinRespuesta;
using link::RegistroTraza;
using link::Sentido;

// A leading @ alone does not earn the apostrophe: the plain frame "@00RR0000000040*" passes
// unchanged, while "@SUM(A1)" and "@00RR00|cmd" get one. The apostrophe goes in before quoting, so
// it ends up inside the quotes.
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

// Gives the millisecond part as three digits, so 20 becomes "020". The remainder is at most 999,
// which with its terminator fits the buffer.
std::string Tres(std::uint64_t ms) {
    char t[8];
    std::snprintf(t, sizeof t, "%03u", static_cast<unsigned>(ms % 1000));
    return t;
}

TEST(Csv, RowsReadBackAsTheirFields) {
    const struct {
        // Feeds both the ms column and the hour text. It differs from the tick inside the record:
        // the first row is stamped 5 but reads back as 0.
        std::uint64_t ms;
        TFilaTrafico linea;
        // A round trip of -1 reads back as an empty field, and control bytes come back as names
        // such as <CR> or <xFF>.
        std::vector<std::string> campos;
    } casos[] = {
        {0,
         FilaDe({5, Sentido::Escrito, "@00RR0000000141*\r", FinRespuesta::Completa, -1}),
         {"0", "2026-12-25T10:42:03.000+01:00", "escrito", "@00RR0000000141*<CR>", "", "completa"}},
        {20,
         FilaDe({25, Sentido::Leido, "@00RR0000000040*", FinRespuesta::Completa, 18}),
         {"20", "2026-12-25T10:42:03.020+01:00", "leido", "@00RR0000000040*", "18", "completa"}},
        {21,
         FilaDe({26, Sentido::Leido, "a\"b,c\r\nd\x01\xFF", FinRespuesta::Cortada, 48}),
         {"21", "2026-12-25T10:42:03.021+01:00", "leido", "a\"b,c<CR><LF>d<SOH><xFF>", "48", "cortada"}},
        {300,
         FilaDe({305, Sentido::Leido, "", FinRespuesta::Timeout, 300}),
         {"300", "2026-12-25T10:42:03.300+01:00", "leido", "", "300", "timeout"}},
        {301,
         FilaDeFallo(306, "Error de lectura", "COM2: /dev/ttyS1: Input/output error"),
         {"301", "2026-12-25T10:42:03.301+01:00", "fallo",
          "Error de lectura (COM2: /dev/ttyS1: Input/output error)", "", "fallo"}},
        {302,
         FilaDeFallo(307, "'$,' is not a valid integer value", ""),
         {"302", "2026-12-25T10:42:03.302+01:00", "fallo", "'$,' is not a valid integer value", "", "fallo"}},
    };
    std::string texto = CabeceraCsv();
    for (const auto& c : casos) {
        texto += FilaCsv(c.ms, "2026-12-25T10:42:03." + Tres(c.ms) + "+01:00", c.linea);
    }
    const auto filas = prueba::LeerCsv(texto);
    // One more than the cases, for the header. It must be fatal, because the loop below indexes
    // filas[i + 1].
    ASSERT_EQ(filas.size(), std::size(casos) + 1);
    EXPECT_EQ(filas[0],
              (std::vector<std::string>{"ms", "hora", "sentido", "texto", "ida y vuelta (ms)", "resultado"}));
    for (std::size_t i = 0; i < std::size(casos); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(filas[i + 1], casos[i].campos);
    }
}

// The time zone for one test, with no zone files needed (POSIX rules).
class ZonaHoraria {
  public:
    explicit ZonaHoraria(const char* tz) {
        if (const char* antes = std::getenv("TZ")) {
            // Copied into a string because the setenv below may invalidate the pointer getenv
            // returned.
            m_antes = antes;
        }
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~ZonaHoraria() {
        if (m_antes.empty()) {
            ::unsetenv("TZ");
        } else {
            ::setenv("TZ", m_antes.c_str(), 1);
        }
        ::tzset();
    }

  private:
    std::string m_antes;
};

TEST(Csv, TheTimeOfDayIsLocalToTheMillisecondWithItsOffset) {
    using namespace std::chrono;
    const struct {
        const char* tz;
        // For example 1782860399999 is 22:59:59.999 UTC on 30 June, which two hours of summer
        // offset carry into 1 July.
        std::int64_t msUtc; // since 1970
        const char* hora;
    } casos[] = {
        // 2026-12-25T09:42:03.123Z
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1798191723123, "2026-12-25T10:42:03.123+01:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1798191723000, "2026-12-25T10:42:03.000+01:00"},
        // summer time, and the millisecond before a new day
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1782860399999, "2026-07-01T00:59:59.999+02:00"},
        {"UTC0", 1798191723123, "2026-12-25T09:42:03.123+00:00"},
        // west of UTC, and half-hour offsets
        {"EST5EDT,M3.2.0,M11.1.0", 1798191723123, "2026-12-25T04:42:03.123-05:00"},
        {"IST-5:30", 1798191723123, "2026-12-25T15:12:03.123+05:30"},
        {"NST3:30", 1798191723123, "2026-12-25T06:12:03.123-03:30"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.hora);
        // Must be a named object: it has to outlive the HoraCsv call, and its destructor restores
        // TZ before the next case.
        const ZonaHoraria zona(c.tz);
        EXPECT_EQ(HoraCsv(system_clock::time_point(milliseconds(c.msUtc))), c.hora);
    }
}

} // namespace
} // namespace plcmon::diagnostico
