/*
 * Checks that link events are recorded as signals in a VCD file and as traffic rows in a CSV file,
 * and that both stay readable when space runs out. Sondeo feeds a recorder the events of one poll;
 * the tests then end or save the recording, read the CSV back with prueba::LeerCsv and replay the
 * VCD through TFuenteReproduccion. Lack of space comes from /dev/full, from a file size limit in a
 * forked child, or from a small tmpfs. The listener set with SetAvisoComun belongs to no single
 * recorder, so each test that sets one clears it again.
 */
#include "diagnostico/Grabador.h"
#include "diagnostico/Reproduccion.h"

#include "Rfc4180.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace plcmon::diagnostico {
namespace {

using link::FinRespuesta;
using link::RegistroTraza;
using link::Sentido;
namespace fs = std::filesystem;

// Reads in binary so that the CSV's CR LF pairs arrive unchanged. A file that cannot be opened
// gives an empty string, so a test can poll for one that is not there yet.
std::string Contenido(const fs::path& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

class Grabador : public ::testing::Test {
  protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("plcmon-grab-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // A poll as the link reports it, `t` ms after `base`.
    static void Sondeo(link::IEventos& s, std::uint32_t base, std::uint32_t t, bool marcha) {
        // The two frames make one CSV row each, and the end of the poll updates the signals in the
        // VCD: a poll at 100 gives rows 100 and 109 and a change at 110. Ticks are unsigned, so
        // base + t may wrap past zero.
        s.Registrar({base + t, Sentido::Escrito, "@00RR0000000141*\r", FinRespuesta::Completa, -1});
        s.Registrar({base + t + 9, Sentido::Leido, marcha ? "@00RR0000000141*" : "@00RR0000000040*",
                     FinRespuesta::Completa, 9});
        link::TImagenES imagen;
        imagen.EntradaMarcha = marcha;
        s.FinSondeo(base + t + 10, link::SondeoCorrecto(imagen));
    }
    fs::path m_dir;
};

TEST_F(Grabador, CsvBesideTheVcd) {
    const struct {
        std::string vcd, csv;
    } casos[] = {
        {"a.vcd", "a.csv"},
        {"/tmp/x/Clase.VCD", "/tmp/x/Clase.csv"},
        {"grabacion", "grabacion.csv"},
        {".vcd", ".vcd.csv"},
    };
    // The extension is matched without regard to case and replaced; a name without one gets .csv
    // added. A bare .vcd counts as a name, not as an extension.
    for (const auto& c : casos) {
        EXPECT_EQ(TGrabador::RutaCsv(c.vcd), c.csv);
    }
}

TEST_F(Grabador, ARunGoesToBothFilesAndPlaysBack) {
    // With this base the tick passes zero after 256 ms, so the poll at 300 starts at tick 44. The
    // times expected below still count on from the start.
    const std::uint32_t base = 0xFFFFFF00u; // the tick wraps during the run
    const fs::path vcd = m_dir / "clase.vcd";
    {
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
        // 2026-12-25T09:42:03.900Z at the tick `base`
        const auto hora = TGrabador::Reloj::time_point(std::chrono::milliseconds(1798191723900));
        // The pair base and hora ties ticks to the wall clock: a row 100 ms after base is stamped
        // 09:42:03.900 + 0.100 = 09:42:04.000.
        auto g = TGrabador::EnArchivo(vcd.string(), base, hora);
        g->Conexion(base, true, {});
        Sondeo(*g, base, 100, true);
        Sondeo(*g, base, 300, false);
        g->FinSondeo(base + 500, link::SondeoFallido("Timeout"));
        g->Fallo(base + 501, "Timeout", "");
        Sondeo(*g, base, 700, true);
        g->Conexion(base + 800, false, {});
        g->Terminar(base + 1000);
        EXPECT_TRUE(g->Error().empty());
        g->Registrar({base + 1001, Sentido::Escrito, "tarde", FinRespuesta::Completa, -1}); // after the end
    }
    // The length comes from the tick given to Terminar, not from the last event before it, the
    // close at 800.
    const TGrabacion grabada = LeerVcdArchivo(vcd.string());
    EXPECT_EQ(grabada.duracion, 1000u);
    const TFuenteReproduccion f = TFuenteReproduccion::DeArchivo(vcd.string());
    const struct {
        std::uint64_t ms;
        bool marcha, correcto;
    } en[] = {{0, false, false},   {109, false, false}, {110, true, true}, {310, false, true},
              {510, false, false}, {710, true, true},   {799, true, true}, {800, true, false}};
    // The reply is read at 109, but the signals change when the poll ends at 110. The close at 800
    // clears correcto and leaves EntradaMarcha as it was.
    for (const auto& e : en) {
        SCOPED_TRACE(e.ms);
        EXPECT_EQ(f.En(e.ms).imagen.EntradaMarcha, e.marcha);
        EXPECT_EQ(f.En(e.ms).correcto, e.correcto);
    }

    const auto filas = prueba::LeerCsv(Contenido(m_dir / "clase.csv"));
    // One header, two rows for each of the three polls and one for the failure. Connection
    // changes, poll ends and the frame sent after Terminar add none.
    ASSERT_EQ(filas.size(), 1u + 7);
    ::unsetenv("TZ");
    ::tzset();
    EXPECT_EQ(filas[1], (std::vector<std::string>{"100", "2026-12-25T09:42:04.000+00:00", "escrito",
                                                  "@00RR0000000141*<CR>", "", "completa"}));
    EXPECT_EQ(filas[2], (std::vector<std::string>{"109", "2026-12-25T09:42:04.009+00:00", "leido",
                                                  "@00RR0000000141*", "9", "completa"}));
    EXPECT_EQ(filas[5], (std::vector<std::string>{"501", "2026-12-25T09:42:04.401+00:00", "fallo", "Timeout",
                                                  "", "fallo"}));
    EXPECT_EQ(filas.back()[0], "709");
    EXPECT_EQ(filas.back()[1], "2026-12-25T09:42:04.609+00:00");
}

TEST_F(Grabador, WhatCameIsOnDiskWithinASecondOrTwo) {
    const fs::path vcd = m_dir / "vivo.vcd";
    auto g = TGrabador::EnArchivo(vcd.string(), 0);
    Sondeo(*g, 0, 50, true);
    // No end yet: a crash now must find the poll in both files. Generous bound.
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool escrito = false;
    while (!escrito && std::chrono::steady_clock::now() < limite) {
        // Both must hold in the same pass: the VCD's change to 1 at the poll's end, 50 + 10, and
        // the start of the reply's CSV row, 50 + 9. Terminar has not been called, so the recorder
        // has to write them out by itself.
        escrito = Contenido(vcd).find("#60\n1!") != std::string::npos &&
                  Contenido(m_dir / "vivo.csv").find("\r\n59,") != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(escrito) << Contenido(vcd);
    // And what is there already reads as a dump.
    EXPECT_NO_THROW(LeerVcdArchivo(vcd.string()));
}

TEST_F(Grabador, KeptAsideUntilSaved) {
    auto g = TGrabador::Aparte(5000);
    Sondeo(*g, 5000, 20, true);
    Sondeo(*g, 5000, 40, false);
    EXPECT_TRUE(fs::is_empty(m_dir));
    const fs::path vcd = m_dir / "leccion.vcd";
    g->Guardar(vcd.string());
    // Guardar ends the recording without a call to Terminar. The length is then the time of the
    // last event, the second poll's end at 40 + 10 = 50.
    EXPECT_TRUE(g->Terminado());
    const TFuenteReproduccion f = TFuenteReproduccion::DeArchivo(vcd.string());
    EXPECT_EQ(f.Duracion(), 50u);
    EXPECT_TRUE(f.En(30).imagen.EntradaMarcha);
    EXPECT_FALSE(f.En(50).imagen.EntradaMarcha);
    EXPECT_EQ(prueba::LeerCsv(Contenido(m_dir / "leccion.csv")).size(), 5u);
    // Saved again elsewhere: the same recording.
    g->Guardar((m_dir / "copia.vcd").string());
    EXPECT_EQ(Contenido(m_dir / "copia.vcd"), Contenido(vcd));
    EXPECT_EQ(Contenido(m_dir / "copia.csv"), Contenido(m_dir / "leccion.csv"));
}

TEST_F(Grabador, AFileThatCannotBeCreatedIsNamed) {
    const std::string ruta = (m_dir / "no" / "existe.vcd").string();
    try {
        TGrabador::EnArchivo(ruta, 0);
        ADD_FAILURE() << "created";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message().find(ruta), std::string::npos) << e.Message();
    }
    // A recording kept aside has no target until Guardar, so the bad path raises only there.
    auto g = TGrabador::Aparte(0);
    EXPECT_THROW(g->Guardar(ruta), Exception);
}

TEST_F(Grabador, EventsFromTwoThreadsAllArrive) {
    const fs::path vcd = m_dir / "hilos.vcd";
    {
        auto g = TGrabador::EnArchivo(vcd.string(), 0);
        std::thread enlace([&] {
            // The polls alternate, so each one changes the signal. The failures from the other
            // thread carry ticks 0 to 499 and mix in with no fixed order, so the test checks
            // counts, not positions.
            for (std::uint32_t i = 0; i < 2000; ++i) {
                Sondeo(*g, 0, 20 * i, i % 2 == 0);
            }
        });
        for (std::uint32_t i = 0; i < 500; ++i) {
            g->Fallo(i, "Timeout", "");
        }
        // Terminar must come after the join, because events that arrive after the end are dropped.
        enlace.join();
        g->Terminar(50000);
    }
    EXPECT_EQ(prueba::LeerCsv(Contenido(m_dir / "hilos.csv")).size(), 1u + 4000 + 500);
    const TGrabacion grabada = LeerVcdArchivo(vcd.string());
    EXPECT_EQ(grabada.duracion, 50000u);
    EXPECT_EQ(grabada.cambios.size(), 2001u); // all 0 at the start, then each poll flips Marcha
}

// ---------------------------------------------------------------- a full disk

// What a recording that ran out of space must still be: each file ends at a
// whole line, the CSV is RFC 4180 with six fields a row, the VCD replays,
// and nothing written after the failure is in either.
void ComprobarCortada(const fs::path& vcd, const std::string& despues) {
    const std::string textoVcd = Contenido(vcd);
    const std::string textoCsv = Contenido(TGrabador::RutaCsv(vcd.string()));
    // A failed ASSERT returns from this helper only; the calling test goes on. It also keeps
    // back() below from running on an empty string.
    ASSERT_FALSE(textoVcd.empty());
    EXPECT_EQ(textoVcd.back(), '\n') << textoVcd.substr(textoVcd.size() -
                                                        std::min<std::size_t>(80, textoVcd.size()));
    ASSERT_GE(textoCsv.size(), 2u);
    EXPECT_EQ(textoCsv.substr(textoCsv.size() - 2), "\r\n");
    for (const auto& fila : prueba::LeerCsv(textoCsv)) {
        EXPECT_EQ(fila.size(), 6u) << ::testing::PrintToString(fila);
    }
    // The marker must be text that the test sent only after the failure, or this check proves
    // nothing.
    EXPECT_EQ(textoCsv.find(despues), std::string::npos);
    try {
        const TFuenteReproduccion f = TFuenteReproduccion::DeArchivo(vcd.string());
        (void)f.En(f.Duracion());
    } catch (const Exception& e) {
        ADD_FAILURE() << "does not replay: " << e.Message();
    }
}

TEST_F(Grabador, ADeviceWithNoSpaceFailsTheStartWithItsNameAndReason) {
    const std::string sinSitio = std::strerror(ENOSPC);
    for (const bool csvLleno : {false, true}) {
        SCOPED_TRACE(csvLleno);
        // /dev/full opens like a file and refuses writes with ENOSPC. It takes the place of each
        // file in turn, so whichever one fails, the other must not be left in m_dir.
        const std::string vcd = csvLleno ? (m_dir / "a.vcd").string() : "/dev/full";
        const std::string csv = csvLleno ? "/dev/full" : (m_dir / "a.csv").string();
        try {
            TGrabador::EnArchivos(vcd, csv, 0);
            ADD_FAILURE() << "recording into /dev/full";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "No se pudo grabar: /dev/full: " + sinSitio);
            EXPECT_EQ(e.Detail(), sinSitio);
        }
        // Nothing left behind, and the device is still there.
        EXPECT_TRUE(fs::is_empty(m_dir));
        EXPECT_TRUE(fs::is_character_file("/dev/full"));
    }
}

TEST_F(Grabador, SavingToAFullDeviceIsReportedAsRecordingIs) {
    auto g = TGrabador::Aparte(0);
    Sondeo(*g, 0, 20, true);
    try {
        g->Guardar("/dev/full");
        ADD_FAILURE() << "saved into /dev/full";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "No se pudo grabar: /dev/full: " + std::string(std::strerror(ENOSPC)));
    }
    // The recording aside is still whole: it saves where there is room.
    const fs::path vcd = m_dir / "luego.vcd";
    g->Guardar(vcd.string());
    EXPECT_TRUE(TFuenteReproduccion::DeArchivo(vcd.string()).En(30).imagen.EntradaMarcha);
}

// Runs `f` in a child whose files may not grow past `limite` bytes (the
// kernel then refuses the write with EFBIG, as a full disk refuses with
// ENOSPC); `f` may raise the limit again. Returns what `f` returned.
std::string EnHijoLimitado(rlim_t limite, const std::function<std::string()>& f) {
    int tubo[2];
    if (::pipe(tubo) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    const pid_t hijo = ::fork();
    if (hijo == 0) {
        ::close(tubo[0]);
        // By default SIGXFSZ kills the process. With the signal ignored, the write fails with
        // EFBIG instead, and the recorder gets to report it.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit r{};
        ::getrlimit(RLIMIT_FSIZE, &r);
        // Only the soft limit drops. The hard one stays, which lets SinLimite raise the soft one
        // again without privileges.
        r.rlim_cur = limite;
        ::setrlimit(RLIMIT_FSIZE, &r);
        // Failed expectations in the child do not reach the parent's test result, so f puts what
        // it saw into a string for the parent to check. The child leaves by _exit and so never
        // runs TearDown on the directory it shares with the parent.
        const std::string salida = f();
        (void)!::write(tubo[1], salida.data(), salida.size());
        ::_exit(0);
    }
    ::close(tubo[1]);
    std::string salida;
    char bloque[4096];
    ssize_t n;
    // End of file comes only once no write end is open, hence the parent's own close above.
    // Draining before waitpid also keeps a child with a long report from blocking on a full pipe.
    while ((n = ::read(tubo[0], bloque, sizeof bloque)) > 0) {
        salida.append(bloque, static_cast<std::size_t>(n));
    }
    ::close(tubo[0]);
    int estado = 0;
    ::waitpid(hijo, &estado, 0);
    EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0) << estado;
    return salida;
}

void SinLimite() {
    rlimit r{};
    ::getrlimit(RLIMIT_FSIZE, &r);
    r.rlim_cur = r.rlim_max;
    ::setrlimit(RLIMIT_FSIZE, &r);
}

TEST_F(Grabador, SpaceRunningOutEndsTheRecordingAtItsLastWholeLineAndSaysSoOnce) {
    const fs::path vcd = m_dir / "lleno.vcd";
    constexpr rlim_t kLimite = 20000; // the CSV fills in the second batch, mid-row
    const std::string informe = EnHijoLimitado(kLimite, [&] {
        auto g = TGrabador::EnArchivo(vcd.string(), 0);
        std::atomic<int> avisos = 0;
        std::string aviso;
        TGrabador::SetAvisoComun([&](const std::string& mensaje, const std::string&) {
            ++avisos;
            aviso = mensaje;
        });
        std::uint32_t t = 0;
        // Four batches of 60 polls, 20 ms apart, make 4 * 60 * 20 = 4800 ms of recorded time. A
        // VCD that stopped along with the CSV has to replay for less than that, which is the last
        // check of the test.
        for (int lote = 0; lote < 4; ++lote) {
            for (int i = 0; i < 60; ++i, t += 20) {
                Sondeo(*g, 0, t, i % 2 == 0);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(400)); // one batch each
        }
        // Space comes back: nothing more may be glued to what was cut.
        SinLimite();
        for (int i = 0; i < 20; ++i, t += 20) {
            // There is room again by now, so these rows would fit; the recorder has to refuse them
            // because it has already failed.
            g->Registrar({t, Sentido::Escrito, "despues", FinRespuesta::Completa, -1});
            Sondeo(*g, 0, t, i % 2 == 0);
        }
        g->Terminar(t + 100);
        // The listener refers to locals of this lambda, so it has to go before they do.
        TGrabador::SetAvisoComun(nullptr);
        // Count, notice, Error() and state in one string: a single comparison shows that there was
        // one notice and that it had the same text as Error().
        return std::to_string(avisos.load()) + "|" + aviso + "|" + g->Error() + "|" +
               (g->Terminado() ? "terminado" : "sigue");
    });
    const std::string esperado =
        "No se pudo grabar: " + TGrabador::RutaCsv(vcd.string()) + ": " + std::strerror(EFBIG);
    EXPECT_EQ(informe, "1|" + esperado + "|" + esperado + "|terminado");
    EXPECT_LE(fs::file_size(TGrabador::RutaCsv(vcd.string())), kLimite);
    EXPECT_GT(fs::file_size(TGrabador::RutaCsv(vcd.string())), 5000u); // the first batch is there
    ComprobarCortada(vcd, "despues");
    // The VCD stopped with the CSV, at a whole line too.
    EXPECT_LT(TFuenteReproduccion::DeArchivo(vcd.string()).Duracion(), 4u * 60 * 20);
}

TEST_F(Grabador, AFailedRecordingTellsTheCommonListenerOnceAndOneThatCannotStartNoOne) {
    const fs::path vcd = m_dir / "comun.vcd";
    // 2000 bytes cannot hold 100 polls: their 200 CSV rows each carry a 29-character time, 5800
    // bytes before anything else.
    const std::string informe = EnHijoLimitado(2000, [&] {
        std::atomic<int> comunes = 0;
        TGrabador::SetAvisoComun([&](const std::string&, const std::string&) { ++comunes; });
        std::string salida;
        // One that cannot start raises, and tells no one.
        try {
            TGrabador::EnArchivos(vcd.string(), "/dev/full", 0);
        } catch (const Exception&) {
            salida += "raised ";
        }
        salida += std::to_string(comunes.load()) + " ";
        for (int vez = 0; vez < 2; ++vez) {
            auto g = TGrabador::EnArchivo(vcd.string(), 0);
            for (std::uint32_t i = 0; i < 100; ++i) {
                Sondeo(*g, 0, 20 * i, i % 2 == 0);
            }
            g->Terminar(3000);
            // Read straight after Terminar, so the notice must have been given by the time it
            // returns. The second recorder fails in its own right and brings the count to 2.
            salida += std::to_string(comunes.load()) + " ";
        }
        TGrabador::SetAvisoComun(nullptr);
        return salida;
    });
    EXPECT_EQ(informe, "raised 0 1 2 ");
}

TEST_F(Grabador, SavingWhereSpaceRunsOutLeavesWholeLinesThatReplay) {
    const fs::path vcd = m_dir / "guardada.vcd";
    // Recorded aside with room to spare; only the save runs short.
    auto g = TGrabador::Aparte(0);
    for (std::uint32_t i = 0; i < 400; ++i) {
        Sondeo(*g, 0, 20 * i, i % 2 == 0);
    }
    // The recording ends before the fork, which carries only the calling thread into the child;
    // all that is left to do there is save.
    g->Terminar(8000);
    ASSERT_TRUE(g->Error().empty());
    const std::string informe = EnHijoLimitado(3000, [&] {
        std::string salida;
        try {
            g->Guardar(vcd.string());
            salida = "guardada";
        } catch (const Exception& e) {
            salida = e.Message();
        }
        return salida;
    });
    // The error names the VCD, and the cut file stays on disk for the parent to read, unlike after
    // a start that fails.
    EXPECT_EQ(informe, "No se pudo grabar: " + vcd.string() + ": " + std::strerror(EFBIG));
    const std::string texto = Contenido(vcd);
    EXPECT_LE(texto.size(), 3000u);
    ASSERT_FALSE(texto.empty());
    EXPECT_EQ(texto.back(), '\n');
    EXPECT_NO_THROW(TFuenteReproduccion::DeArchivo(vcd.string()));
}

TEST_F(Grabador, ARecordingAsideThatRunsOutOfRoomEndsAndStillSavesWholeLines) {
    const fs::path vcd = m_dir / "aparte.vcd";
    const std::string informe = EnHijoLimitado(3000, [&] {
        auto g = TGrabador::Aparte(0);
        for (std::uint32_t i = 0; i < 400; ++i) {
            Sondeo(*g, 0, 20 * i, i % 2 == 0);
        }
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The failure may show up only after the events have been handed over, so the test waits
        // for it. The 10 seconds bound a run in which it never comes.
        while (!g->Terminado() && std::chrono::steady_clock::now() < limite) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const std::string error = g->Error();
        // With the limit lifted the save itself has room, so the 3000-byte bound below measures
        // what was kept, not what the save could write.
        SinLimite();
        g->Registrar({9000, Sentido::Escrito, "despues", FinRespuesta::Completa, -1});
        try {
            g->Guardar(vcd.string());
        } catch (const Exception& e) {
            return "Guardar: " + e.Message();
        }
        return error;
    });
    // The message gives the temporary directory: TMPDIR when it is set and not empty, /tmp
    // otherwise.
    const char* tmp = std::getenv("TMPDIR");
    EXPECT_EQ(informe, "No se pudo grabar: " + std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                           " (archivo temporal): " + std::strerror(EFBIG));
    EXPECT_LE(fs::file_size(vcd), 3000u);
    ComprobarCortada(vcd, "despues");
}

// The real thing where the system lets a test mount: a 64 KiB tmpfs.
TEST_F(Grabador, ARealFullFileSystemLeavesARecordingThatReplays) {
    const fs::path punto = m_dir / "tmpfs";
    fs::create_directories(punto);
    // Mounting takes privileges that an ordinary run lacks, so a refusal skips the test instead of
    // failing it.
    if (::mount("plcmon-prueba", punto.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    // Unmounts on every return, including that of a failed ASSERT. Declared before g, it is
    // destroyed after it, yet before TearDown removes m_dir. MNT_DETACH works even while a file
    // there is open.
    struct Desmontar {
        fs::path p;
        ~Desmontar() { ::umount2(p.c_str(), MNT_DETACH); }
    } desmontar{punto};
    // Something to free later, so space can come back.
    std::ofstream(punto / "relleno", std::ios::binary) << std::string(16384, 'x');
    const fs::path vcd = punto / "clase.vcd";
    auto g = TGrabador::EnArchivo(vcd.string(), 0);
    std::atomic<int> avisos = 0;
    TGrabador::SetAvisoComun([&](const std::string&, const std::string&) { ++avisos; });
    // Declared after avisos, so the listener is cleared before the counter it refers to is
    // destroyed.
    struct Callar {
        ~Callar() { TGrabador::SetAvisoComun(nullptr); }
    } callar;
    std::uint32_t t = 0;
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (g->Error().empty() && std::chrono::steady_clock::now() < limite) {
        // Each pass adds one second of recorded time, 50 polls of 20 ms; t carries on between
        // passes so that ticks do not go back.
        for (int i = 0; i < 50; ++i, t += 20) {
            Sondeo(*g, 0, t, i % 2 == 0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(g->Error().empty()) << "the tmpfs never filled";
    EXPECT_EQ(g->Error(),
              "No se pudo grabar: " + TGrabador::RutaCsv(vcd.string()) + ": " + std::strerror(ENOSPC));
    // Frees 16 of the 64 KiB, so the rows sent next would fit; they must stay out all the same.
    fs::remove(punto / "relleno");
    for (int i = 0; i < 20; ++i, t += 20) {
        g->Registrar({t, Sentido::Escrito, "despues", FinRespuesta::Completa, -1});
    }
    g->Terminar(t);
    EXPECT_EQ(avisos.load(), 1);
    ComprobarCortada(vcd, "despues");
}

} // namespace
} // namespace plcmon::diagnostico
