/*
 * Checks the VCD writer and reader against each other, against sigrok-cli and against hand-made
 * files. Poll histories from Historias are turned into VCD text by Escribir, while Esperado works
 * out from the same history what must hold at each millisecond, without going through VCD. The
 * text is then read back by LeerVcd, or by sigrok-cli where it is installed, and compared one
 * millisecond at a time. The remaining tests give the reader unusual but valid files, broken ones,
 * and oversized ones, and check the error message, how much was read, and that quoted bytes come
 * out escaped.
 */
#include "diagnostico/Vcd.h"
#include "diagnostico/Reproduccion.h"

#include "link/Ordenes.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace plcmon::diagnostico {
namespace {

// What holds at `ms` in a recording read whole: the last change at or before
// it, as a replay of its file gives it.
TEstadoGrabado En(const TGrabacion& g, std::uint64_t ms) {
    // Finds the first change later than ms, then steps back one. With changes at 5 and 12, asking
    // for 11 finds 12 and returns the one at 5; asking for 12 returns the one at 12.
    auto it = std::upper_bound(g.cambios.begin(), g.cambios.end(), ms,
                               [](std::uint64_t t, const TCambio& x) { return t < x.ms; });
    if (it == g.cambios.begin()) {
        // Before the first change all signals are 0. The poll counts as good only if the recording
        // has no poll wire to say otherwise.
        return {{}, !g.tieneSondeo};
    }
    --it;
    return {it->imagen, it->correcto};
}

// One poll's outcome in a history: the signals as bits in table order, or a
// failed poll (the signals hold), or the port closed.
struct TSuceso {
    std::uint64_t ms;
    std::uint16_t bits;
    // Mal and Cierre are written and expected alike; they differ only in what they tell the reader
    // of a history.
    enum { Bien, Mal, Cierre } tipo = Bien;
};

struct THistoria {
    const char* nombre;
    std::vector<TSuceso> sucesos;
    std::uint64_t fin;
};

// Calls the writer in the order a file needs: header, events by rising time, then the end mark,
// which gives the recording its duration past the last event.
std::string Escribir(const THistoria& h) {
    TEscritorVcd escritor;
    std::string s = escritor.Cabecera("hoy");
    for (const TSuceso& e : h.sucesos) {
        if (e.tipo == TSuceso::Bien) {
            s += escritor.Cambio(e.ms, Imagen(e.bits), true);
        } else {
            s += escritor.SinSondeo(e.ms);
        }
    }
    return s + escritor.Fin(h.fin);
}

// What must hold at `ms`: the last good poll's signals, and whether the last
// outcome at or before `ms` was a good poll.
std::pair<std::uint16_t, bool> Esperado(const THistoria& h, std::uint64_t ms) {
    // Before the first event no signal is set and no poll has been good, so a history starts as
    // not polling.
    std::uint16_t bits = 0;
    bool bien = false;
    for (const TSuceso& e : h.sucesos) {
        // Only strictly later events stop the walk, so of two polls in the same millisecond the
        // second one wins.
        if (e.ms > ms) {
            break;
        }
        if (e.tipo == TSuceso::Bien) {
            // A failure leaves bits alone. In the first history, at 35 ms, the bits are still
            // 0x0006 from the poll at 12, while bien is false from the failure at 30.
            bits = e.bits;
        }
        bien = e.tipo == TSuceso::Bien;
    }
    return {bits, bien};
}

std::vector<THistoria> Historias() {
    std::vector<THistoria> h;
    h.push_back({"a short run with a failure and a close",
                 {{5, 0x0001}, {12, 0x0006}, {30, 0, TSuceso::Mal}, {40, 0x1FFF}, {47, 0, TSuceso::Cierre}},
                 60});
    THistoria uno{"each signal in turn", {}, 150};
    // One bit per signal, ten milliseconds apart: signal 0 at 0 ms, signal 12 at 120 ms. A pair of
    // signals swapped between writer and reader would show up here.
    for (int i = 0; i < 13; ++i) {
        uno.sucesos.push_back({std::uint64_t(10 * i), std::uint16_t(1u << i)});
    }
    h.push_back(uno);
    h.push_back({"polls at 0, repeated values, two polls in one ms",
                 {{0, 0x0A0A}, {20, 0x0A0A}, {21, 0x0505}, {21, 0x0606}, {40, 0x0606}},
                 41});
    // No poll ever succeeds, so every signal must read 0 and the poll wire 0 from the start to the
    // end.
    h.push_back({"nothing but failures", {{3, 0, TSuceso::Mal}, {9, 0, TSuceso::Mal}}, 10});
    return h;
}

TEST(Vcd, WrittenHistoriesReadBackUnchanged) {
    for (const THistoria& h : Historias()) {
        SCOPED_TRACE(h.nombre);
        std::istringstream texto(Escribir(h));
        const TGrabacion g = LeerVcd(texto, "x.vcd");
        // The poll wire must be found in the file, or En would report good polling before the
        // first change.
        EXPECT_TRUE(g.tieneSondeo);
        EXPECT_EQ(g.duracion, h.fin);
        // Runs up to and including the end, so the state that holds at the closing time is checked
        // too.
        for (std::uint64_t ms = 0; ms <= h.fin; ++ms) {
            const auto [bits, bien] = Esperado(h, ms);
            const TEstadoGrabado e = En(g, ms);
            ASSERT_EQ(Bits(e.imagen), bits) << "at " << ms << " ms";
            ASSERT_EQ(e.correcto, bien) << "at " << ms << " ms";
        }
    }
}

TEST(Vcd, HeaderDeclaresOneWirePerFieldByItsName) {
    const std::string s = TEscritorVcd().Cabecera("hoy");
    EXPECT_NE(s.find("$timescale 1 ms $end"), std::string::npos);
    for (const auto& b : link::BitsES()) {
        // The space before the name and the $end after it make this match a whole name, not the
        // tail of a longer one.
        EXPECT_NE(s.find(std::string(" ") + b.nombre + " $end"), std::string::npos) << b.nombre;
    }
    EXPECT_NE(s.find(" SondeoCorrecto $end"), std::string::npos);
}

// ---------------------------------------------------------------- sigrok-cli

std::string Ejecutar(const std::string& orden) {
    // Stays empty if the pipe cannot be opened, which the caller then sees as a missing channel
    // list.
    std::string salida;
    if (std::FILE* p = ::popen(orden.c_str(), "r")) {
        char bloque[4096];
        std::size_t n;
        // Reads until the command closes its output, whatever the length, since a CSV can be
        // larger than one block.
        while ((n = std::fread(bloque, 1, sizeof bloque, p)) > 0) {
            salida.append(bloque, n);
        }
        ::pclose(p);
    }
    return salida;
}

TEST(Vcd, SigrokReadsTheSameSignals) {
    if (std::system("command -v sigrok-cli >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "sigrok-cli is not installed";
    }
    // The process id keeps test processes running at the same time out of each other's directory.
    const auto dir = std::filesystem::temp_directory_path() / ("plcmon-vcd-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (const THistoria& h : Historias()) {
        SCOPED_TRACE(h.nombre);
        const auto ruta = dir / "h.vcd";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before sigrok-cli opens it.
        std::ofstream(ruta) << Escribir(h);
        // Error output is merged into the text, so a failed run shows its reason in the assertion
        // on the channel count.
        const std::string csv = Ejecutar("sigrok-cli -I vcd -i '" + ruta.string() + "' -O csv 2>&1");
        // "; Channels (14/14): EntradaMarcha, ..." names the columns; rows of
        // 0/1 follow, one per ms.
        std::istringstream lineas(csv);
        std::string linea;
        std::vector<std::string> canales;
        std::vector<std::string> filas;
        while (std::getline(lineas, linea)) {
            if (const auto p = linea.find("Channels ("); p != std::string::npos) {
                // Takes the text after the colon and splits it at commas; each name then loses its
                // leading blank.
                std::istringstream nombres(linea.substr(linea.find(": ", p) + 2));
                std::string nombre;
                while (std::getline(nombres, nombre, ',')) {
                    canales.push_back(nombre.substr(nombre.find_first_not_of(' ')));
                }
            } else if (!linea.empty() && (linea[0] == '0' || linea[0] == '1')) {
                filas.push_back(linea);
            }
        }
        ASSERT_EQ(canales.size(), 14u) << csv;
        for (std::size_t i = 0; i < 13; ++i) {
            EXPECT_EQ(canales[i], link::BitsES()[i].nombre);
        }
        EXPECT_EQ(canales[13], kWireSondeo);
        // sigrok-cli gives rows for 0 up to but not including the end: a history ending at 60 ms
        // has 60 rows, the last one for 59.
        ASSERT_EQ(filas.size(), h.fin) << csv.substr(0, 2000);
        for (std::uint64_t ms = 0; ms < h.fin; ++ms) {
            const auto [bits, bien] = Esperado(h, ms);
            std::string esperada;
            for (int i = 0; i < 13; ++i) {
                // The shift binds tighter than the and, so this tests bit i. Bits 0x0006 give a
                // row starting 0,1,1,0 with signal 0 first.
                esperada += (bits >> i & 1u) ? "1," : "0,";
            }
            esperada += bien ? "1" : "0";
            ASSERT_EQ(filas[ms], esperada) << "at " << ms << " ms";
        }
    }
    std::filesystem::remove_all(dir);
}

// ---------------------------------------------------------------- reader

TGrabacion Leer(const std::string& texto) {
    std::istringstream entrada(texto);
    return LeerVcd(entrada, "prueba.vcd");
}

// Each case lists the moments worth asking about, often just before and at a change, so a value
// that arrives early or late is caught.
TEST(Vcd, OtherShapesOfValidFilesPlay) {
    const struct {
        const char* nombre;
        std::string texto;
        // (ms, field that is 1 from then on or nullptr for all 0, poll wire)
        std::vector<std::tuple<std::uint64_t, bool link::TImagenES::*, bool>> en;
        // In whole milliseconds, after scaling. With ticks of 10 us, #300 is 3000 us, so 3; #250
        // is 2.5 ms and its change already holds at 2. With no timescale, #2 means 2000.
        std::uint64_t duracion;
    } casos[] = {
        {"microseconds, nested scopes, reg, bit select, vectors, x and z",
         "$timescale 10 us $end\n$scope module top $end\n$scope module plc $end\n"
         "$var reg 1 a EntradaMarcha [0] $end\n$var wire 1 bb SalidaCinta $end\n"
         "$var wire 8 c contador $end\n$upscope $end\n$upscope $end\n$enddefinitions $end\n"
         "#0\n$dumpvars\nxa\nzbb\nb0 c\n$end\n#100\n1a\nb10101010 c\n#250\nb1 bb\n0a\n#300\n",
         {{0, nullptr, true},
          {1, &link::TImagenES::EntradaMarcha, true},
          {2, &link::TImagenES::SalidaCinta, true},
          {3, &link::TImagenES::SalidaCinta, true}},
         3},
        {"one name, no space in the timescale, no dumpvars, comments",
         "$comment made by hand $end\n$timescale\n  1ns\n$end\n$var wire 1 % SalidaVenturi $end\n"
         "$enddefinitions $end\n$comment body $end\n#5000000\n1%\n#9000000\n",
         {{4, nullptr, true},
          {5, &link::TImagenES::SalidaVenturi, true},
          {9, &link::TImagenES::SalidaVenturi, true}},
         9},
        {"seconds, an unknown wire ignored, a real value, one id for two names",
         "$timescale 1 s $end\n$var wire 1 ! EntradaParo $end\n$var wire 1 ! Otra $end\n"
         "$var real 64 r SondeoCorrecto $end\n$enddefinitions $end\n#0\n1!\nr1.0 r\n#2\nr0 r\n#3\n",
         {{0, &link::TImagenES::EntradaParo, true}, {2000, &link::TImagenES::EntradaParo, false}},
         3000},
        {"no timescale: seconds",
         "$var wire 1 ! EntradaA0 $end\n$enddefinitions $end\n#1\n1!\n#2\n",
         {{999, nullptr, true}, {1000, &link::TImagenES::EntradaA0, true}},
         2000},
        {"only a header", "$var wire 1 ! EntradaA0 $end\n$enddefinitions $end\n", {{0, nullptr, true}}, 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        const TGrabacion g = Leer(c.texto);
        EXPECT_EQ(g.duracion, c.duracion);
        for (const auto& [ms, campo, correcto] : c.en) {
            SCOPED_TRACE(ms);
            link::TImagenES esperada;
            // Signals not named by the case must be 0, which also covers x and z values and wires
            // that are not ours.
            if (campo != nullptr) {
                esperada.*campo = true;
            }
            const TEstadoGrabado e = En(g, ms);
            EXPECT_EQ(Bits(e.imagen), Bits(esperada));
            EXPECT_EQ(e.correcto, correcto);
        }
    }
}

TEST(Vcd, BadFilesNameTheFileAndTheLine) {
    const std::string cabecera =
        "$timescale 1 ms $end\n$var wire 1 ! EntradaMarcha $end\n$enddefinitions $end\n";
    const struct {
        const char* nombre;
        std::string texto;
        int linea;
        const char* causa;
    } casos[] = {
        {"empty", "", 1, "vacío"},
        {"no header", "hola, esto no es un VCD\n", 1, "falta la cabecera"},
        {"values before any header", "#0\n1!\n", 1, "falta la cabecera"},
        {"bad timescale number", "$date x $end\n$timescale 3 ms $end\n", 2, "escala de tiempo no válida"},
        {"bad timescale unit", "$timescale 1 parsecs $end\n", 1, "escala de tiempo no válida"},
        {"no wire of ours", "$var wire 1 ! clk $end\n$enddefinitions $end\n", 2, "ninguna de las señales"},
        {"short $var", "$var wire 1 ! $end\n$enddefinitions $end\n", 1, "$var incompleta"},
        {"unknown value", cabecera + "#0\n1!\n#5\n2!\n", 7, "valor desconocido"},
        {"unknown vector digit", cabecera + "#0\nb102 !\n", 5, "valor desconocido"},
        {"change without an id", cabecera + "#0\n1\n", 5, "sin identificador"},
        {"undeclared id", cabecera + "#0\n1?\n", 5, "no declarado"},
        {"bad time", cabecera + "#0\n#12a\n", 5, "tiempo no válido"},
        {"time going back", cabecera + "#10\n1!\n#5\n", 6, "retrocede"},
        {"truncated header", "$timescale 1 ms $end\n$var wire 1 ! EntradaMarcha $end\n", 2, "truncado"},
        {"truncated inside $var", "$timescale 1 ms $end\n$var wire 1 ! Entrada", 2, "truncado"},
        {"truncated dumpvars", cabecera + "#0\n$dumpvars\n0!\n", 6, "truncado"},
        {"truncated vector", cabecera + "#0\nb1", 5, "truncado"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        try {
            Leer(c.texto);
            // Reached only if the reader accepts the file, which would otherwise pass unnoticed.
            ADD_FAILURE() << "read without an error";
        } catch (const Exception& e) {
            const std::string m = e.Message();
            EXPECT_EQ(m.rfind("prueba.vcd, línea " + std::to_string(c.linea) + ": ", 0), 0u) << m;
            EXPECT_NE(m.find(c.causa), std::string::npos) << m;
        }
    }
}

// A stream of `cabecera` and then `n` bytes of `relleno`, made as they are
// read: a huge file costs the test no memory, and it counts what was read.
class TFlujoLargo : public std::streambuf {
  public:
    // Only one 64 KiB block of filler is ever held, reused for each refill, however large n is.
    TFlujoLargo(std::string cabecera, std::uint64_t n, char relleno)
        : m_cabecera(std::move(cabecera)), m_quedan(n), m_bloque(65536, relleno) {}
    // Counts bytes handed over in whole refills, so it can run ahead of what the reader has
    // consumed by up to one block.
    std::uint64_t Leidos() const { return m_leidos; }

  protected:
    // The stream calls this when its buffer is used up. It serves the header once, then filler
    // until none is left, then end of file.
    int_type underflow() override {
        if (!m_cabecera.empty()) {
            m_actual.swap(m_cabecera);
            // After the swap this holds the previous buffer; emptying it makes the next call go on
            // to the filler.
            m_cabecera.clear();
        } else if (m_quedan > 0) {
            m_actual.assign(m_bloque, 0,
                            static_cast<std::size_t>(std::min<std::uint64_t>(m_quedan, m_bloque.size())));
            m_quedan -= m_actual.size();
        } else {
            return traits_type::eof();
        }
        m_leidos += m_actual.size();
        // The pointers lead into m_actual, so it must stay unchanged until the next refill.
        setg(m_actual.data(), m_actual.data(), m_actual.data() + m_actual.size());
        // Converting through to_int_type keeps a 0xFF byte distinct from end of file.
        return traits_type::to_int_type(m_actual[0]);
    }

  private:
    std::string m_cabecera;
    std::uint64_t m_quedan;
    std::string m_bloque;
    std::string m_actual;
    std::uint64_t m_leidos = 0;
};

TEST(Vcd, ALineLongerThanAnyDumpIsRefusedBeforeItIsRead) {
    const std::string cabecera =
        "$timescale 1 ms $end\n$var wire 1 ! EntradaMarcha $end\n$enddefinitions $end\n#0\n";
    constexpr std::uint64_t k64MiB = std::uint64_t(64) << 20;
    const struct {
        const char* nombre;
        std::string cabecera;
        char relleno;
        int linea;
    } casos[] = {
        {"a 64 MiB word after the header", cabecera, 'x', 5},
        {"64 MiB of NULs from the start (a sparse file)", "", '\0', 1},
        {"64 MiB of blanks on one line", cabecera + "1!", ' ', 5},
        {"a 64 MiB comment on one line", cabecera + "$comment ", 'y', 5},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        TFlujoLargo flujo(c.cabecera, k64MiB, c.relleno);
        std::istream entrada(&flujo);
        try {
            LeerVcd(entrada, "grande.vcd");
            ADD_FAILURE() << "read";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message().rfind("grande.vcd, línea " + std::to_string(c.linea) +
                                            ": la línea es demasiado larga",
                                        0),
                      0u)
                << e.Message();
        }
        // The stream offers 64 MiB, so staying under 4 MiB shows that the reader gives up on
        // length and does not look for the line's end first.
        EXPECT_LT(flujo.Leidos(), std::uint64_t(4) << 20) << "read far past the limit";
    }
}

TEST(Vcd, AHugeSparseFileIsRefusedAtItsFirstLine) {
    const std::filesystem::path ruta =
        std::filesystem::temp_directory_path() / ("plcmon-disperso-" + std::to_string(::getpid()) + ".vcd");
    { std::ofstream f(ruta, std::ios::binary); }
    // The added range reads as zeros and holds no line feed, so the whole 2 GiB is one line.
    std::filesystem::resize_file(ruta, std::uint64_t(2) << 30); // 2 GiB of holes
    try {
        TFuenteReproduccion::DeArchivo(ruta.string());
        ADD_FAILURE() << "read";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message().rfind(ruta.string() + ", línea 1: la línea es demasiado larga", 0), 0u)
            << e.Message();
    }
    std::filesystem::remove(ruta);
}

TEST(Vcd, WhatAMessageQuotesOfTheFileCannotActOnATerminal) {
    using namespace std::string_literals;
    const std::string cabecera =
        "$timescale 1 ms $end\n$var wire 1 ! EntradaMarcha $end\n$enddefinitions $end\n";
    const struct {
        const char* nombre;
        // cita is the escaped text the message must contain. The byte 0xFF is not valid UTF-8 and
        // comes out as a byte escape, while C2 9B is a valid character and comes out by its code
        // point. In the last case the cut counts raw bytes: 39 letters and the escape byte make
        // 40, and the rest becomes dots.
        std::string archivo, texto, cita;
    } casos[] = {
        {"escape sequences in an identifier", "p.vcd", cabecera + "#0\n1\033[2J\033]0;X\007\n",
         "no declarado: \"\\x1B[2J\\x1B]0;X\\x07\""},
        {"a NUL does not cut the message", "p.vcd", cabecera + "#0\n1a\0b\n"s, "no declarado: \"a\\x00b\""},
        {"invalid UTF-8 and a C1 control", "p.vcd", cabecera + "#0\n#1\xFF\xC2\x9B\n",
         "tiempo no válido: \"#1\\xFF\\u009B\""},
        {"in a header word", "p.vcd", "$timescale 1 \033[31mms $end\n", "no válida: \"1\\x1B[31mms\""},
        {"in a section's name", "p.vcd", "$var\033c", "el $end de $var\\x1Bc"},
        {"in the file's name", "a\033]0;owned\007.vcd", "", "a\\x1B]0;owned\\x07.vcd, línea 1"},
        {"cut at 40 bytes, still escaped", "p.vcd", cabecera + "#0\n1" + std::string(39, 'z') + "\033[2J\n",
         "\"" + std::string(39, 'z') + "\\x1B..."},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        std::istringstream entrada(c.texto);
        try {
            LeerVcd(entrada, c.archivo);
            ADD_FAILURE() << "read";
        } catch (const Exception& e) {
            const std::string& m = e.Message();
            EXPECT_NE(m.find(c.cita), std::string::npos) << m;
            for (const char b : m) {
                // The cast matters where char is signed: the accented letters in the messages have
                // bytes above 0x7F, which would be negative and fail the comparison.
                EXPECT_FALSE(static_cast<unsigned char>(b) < 0x20 || b == 0x7F) << m;
            }
        }
    }
    // A path that cannot be opened goes through another message, and it must be escaped as well.
    try {
        LeerVcdArchivo("/nonexistent/\033[2Jx.vcd");
        ADD_FAILURE() << "read";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message().find("/nonexistent/\\x1B[2Jx.vcd"), std::string::npos) << e.Message();
    }
}

TEST(Vcd, AHeaderThatDeclaresWithoutEndIsRefused) {
    // Every id costs memory until the end: a header cannot declare without bound.
    std::string texto = "$var wire 1 ! EntradaMarcha $end\n";
    int n = 0;
    // Distinct ids on short lines, after one valid signal, so neither the line length nor a lack
    // of known signals can be the cause of the refusal. The 12 MiB hold about 400,000
    // declarations.
    while (texto.size() < (std::size_t(12) << 20)) {
        texto += "$var wire 1 id" + std::to_string(++n) + " otra $end\n";
    }
    // With the header properly closed, the error cannot be about a truncated file.
    texto += "$enddefinitions $end\n";
    std::istringstream entrada(texto);
    try {
        LeerVcd(entrada, "muchas.vcd");
        ADD_FAILURE() << "read";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message().find("demasiadas señales declaradas"), std::string::npos) << e.Message();
    }
    // A single declaration padded with 100 blanks and 100 extra words. It adds only about 300
    // characters, and the message expected is the one about $var, not the one about the line.
    std::istringstream larga("$var wire 1 ! EntradaMarcha" + std::string(100, ' ') + [] {
        std::string s;
        for (int i = 0; i < 100; ++i) {
            s += " w";
        }
        return s;
    }() + " $end\n$enddefinitions $end\n");
    try {
        LeerVcd(larga, "larga.vcd");
        ADD_FAILURE() << "read";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "larga.vcd, línea 1: $var demasiado larga");
    }
}

TEST(Vcd, AMissingFileIsNamed) {
    try {
        LeerVcdArchivo("/nonexistent/grabacion.vcd");
        ADD_FAILURE() << "read a missing file";
    } catch (const Exception& e) {
        // Only the path is checked, so the wording of the message can change without breaking this
        // test.
        EXPECT_NE(e.Message().find("/nonexistent/grabacion.vcd"), std::string::npos);
    }
}

} // namespace
} // namespace plcmon::diagnostico
