/*
 * Checks the text form of the line trace and the way an event bus serves its sinks. The first four
 * tests compare strings: Visible escapes raw bytes, and three formatters put a millisecond stamp
 * in front of a record, a note or a failure. The last test sends an opening, three records and a
 * closing through a TBusEventos and compares what three Oyente sinks stored, since each of them
 * joins at a different moment. No port is opened and no thread is started, so the results depend
 * on the order of calls alone.
 */
#include "link/Eventos.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plcmon::link {
namespace {

TEST(Traza, VisibleSpellsOutControlAndHighBytes) {
    const struct {
        // The case that starts with a NUL passes its length, 4, because a string built from the
        // bare literal would end at that NUL and be empty.
        std::string bytes, visible;
    } casos[] = {
        {"@00SC0252*\r", "@00SC0252*<CR>"},
        {"@**\r\n", "@**<CR><LF>"},
        {std::string("\x00\x1B\x1F\x7F", 4), "<NUL><ESC><US><DEL>"},
        {"\x80\xE9\xFF", "<x80><xE9><xFF>"},
        {" ~<", " ~<"},
        {"", ""},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.visible);
        EXPECT_EQ(Visible(caso.bytes), caso.visible);
    }
}

TEST(Traza, LinesCarryStampDirectionAndEnding) {
    const struct {
        // The stamp is right-aligned in ten columns: 1234 gets six spaces before it, while
        // 4294967295, the largest 32-bit value, fills them. A complete reply has no tag, and the
        // time in brackets shows up only in the cases that give a fifth value.
        RegistroTraza registro;
        std::string linea;
    } casos[] = {
        {{1234, Sentido::Escrito, "@00SC0252*\r", FinRespuesta::Completa}, "      1234 -> @00SC0252*<CR>"},
        {{4294967295u, Sentido::Leido, "@00SC0050*", FinRespuesta::Completa}, "4294967295 <- @00SC0050*"},
        {{7, Sentido::Leido, std::string(48, 'A'), FinRespuesta::Cortada},
         "         7 <- " + std::string(48, 'A') + " [cortada]"},
        {{0, Sentido::Leido, "@00RR", FinRespuesta::Timeout}, "         0 <- @00RR [timeout]"},
        {{0, Sentido::Leido, "", FinRespuesta::Timeout}, "         0 <-  [timeout]"},
        {{7, Sentido::Leido, "@00SC0050*", FinRespuesta::Descartada},
         "         7 <- @00SC0050* [descartada]"},
        {{1650, Sentido::Leido, "@00RR0080254F*", FinRespuesta::Descartada, 650},
         "      1650 <- @00RR0080254F* [descartada] (650 ms)"},
        {{9, Sentido::Leido, "@00RR00", FinRespuesta::Abandonada, 4},
         "         9 <- @00RR00 [abandonada] (4 ms)"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.linea);
        EXPECT_EQ(FormatearLinea(caso.registro), caso.linea);
    }
}

TEST(Traza, NotesCarryStampAndMark) {
    EXPECT_EQ(FormatearNota(42, "==", "plcmon 1.0.0, COM2=/dev/pts/3"),
              "        42 == plcmon 1.0.0, COM2=/dev/pts/3");
    // The accented letter stays as UTF-8 while the newline is spelled out, unlike Visible, which
    // turns high bytes into hex.
    EXPECT_EQ(FormatearNota(4294967295u, "..", "MQTT: conexión\n"), "4294967295 .. MQTT: conexión<LF>");
}

TEST(Traza, FailureLinesKeepUtf8AndOmitAnEmptyDetail) {
    EXPECT_EQ(FormatearFallo(42, "Operación no disponible en puerto desconectado", ""),
              "        42 !! Operación no disponible en puerto desconectado");
    EXPECT_EQ(FormatearFallo(42, "Puerto no disponible", "COM2: /dev/ttyS1: No such device\n"),
              "        42 !! Puerto no disponible (COM2: /dev/ttyS1: No such device<LF>)");
}

struct Oyente : IEventos {
    std::vector<std::string> eventos;
    void Registrar(const RegistroTraza& r) override { eventos.push_back("registro " + r.bytes); }
    void Conexion(std::uint32_t ms, bool abierto, const AjustesLinea& linea) override {
        eventos.push_back((abierto ? "abierto " : "cerrado ") + linea.puerto + " " +
                          std::to_string(linea.baudios) + " @" + std::to_string(ms));
    }
};

TEST(Difusor, ASinkAddedWhileAPortIsOpenHearsOfTheOpeningFirst) {
    TBusEventos difusor;
    Oyente antes, durante, despues;
    difusor.Anadir(&antes);
    AjustesLinea linea;
    linea.puerto = "COM2";
    linea.baudios = 19200;
    difusor.Conexion(100, true, linea);
    difusor.Registrar({150, Sentido::Escrito, "A", FinRespuesta::Completa, -1});
    // Joining at 150 or later still yields the opening with its own stamp, @100, and not the
    // record "A" that was missed.
    difusor.Anadir(&durante);
    difusor.Anadir(&durante); // once only
    difusor.Registrar({160, Sentido::Escrito, "B", FinRespuesta::Completa, -1});
    difusor.Conexion(200, false, linea);
    // The port is closed again by now, so this sink is told of no opening and hears only "C".
    difusor.Anadir(&despues);
    difusor.Quitar(&antes);
    difusor.Registrar({210, Sentido::Escrito, "C", FinRespuesta::Completa, -1});

    EXPECT_EQ(antes.eventos, (std::vector<std::string>{"abierto COM2 19200 @100", "registro A", "registro B",
                                                       "cerrado COM2 19200 @200"}));
    EXPECT_EQ(durante.eventos, (std::vector<std::string>{"abierto COM2 19200 @100", "registro B",
                                                         "cerrado COM2 19200 @200", "registro C"}));
    EXPECT_EQ(despues.eventos, (std::vector<std::string>{"registro C"}));
}

} // namespace
} // namespace plcmon::link
