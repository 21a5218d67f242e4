#include "diagnostico/Reproduccion.h"

#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace plcmon::diagnostico {
namespace {

// Marcha from 100 ms, the arm turning left from 250 ms, a failed poll at
// 400 ms, good again at 450 ms; the recording ends at 600 ms.
const char* const kLeccion = "$timescale 1 ms $end\n"
                             "$var wire 1 ! EntradaMarcha $end\n"
                             "$var wire 1 \" SalidaGiroIzquierda $end\n"
                             "$var wire 1 # SondeoCorrecto $end\n"
                             "$enddefinitions $end\n"
                             "#0\n$dumpvars\n0!\n0\"\n1#\n$end\n"
                             "#100\n1!\n#250\n1\"\n#400\n0#\n#450\n1#\n0!\n#600\n";

// A recording in a file, played from the file as it goes.
class Archivo {
  public:
    explicit Archivo(const std::string& texto)
        : m_ruta(std::filesystem::temp_directory_path() /
                 ("plcmon-repro-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".vcd")) {
        std::ofstream(m_ruta, std::ios::binary) << texto;
    }
    ~Archivo() { std::filesystem::remove(m_ruta); }
    std::string Ruta() const { return m_ruta.string(); }

  private:
    std::filesystem::path m_ruta;
};

TEST(Reproduccion, TheValuesThatHoldAtEachTime) {
    const Archivo archivo(kLeccion);
    {
        const TFuenteReproduccion f = TFuenteReproduccion::DeArchivo(archivo.Ruta());
        EXPECT_EQ(f.Duracion(), 600u);
        const struct {
            std::uint64_t ms;
            bool marcha, giro, correcto;
        } casos[] = {{0, false, false, true},  {99, false, false, true}, {100, true, false, true},
                     {250, true, true, true},  {399, true, true, true},  {400, true, true, false},
                     {450, false, true, true}, {600, false, true, true}, {5000, false, true, true}};
        for (const auto& c : casos) {
            SCOPED_TRACE(c.ms);
            const TEstadoGrabado e = f.En(c.ms);
            EXPECT_EQ(e.imagen.EntradaMarcha, c.marcha);
            EXPECT_EQ(e.imagen.SalidaGiroIzquierda, c.giro);
            EXPECT_EQ(e.correcto, c.correcto);
            EXPECT_FALSE(e.imagen.SalidaGiroDerecha); // a missing wire reads 0
            EXPECT_EQ(f.Terminada(c.ms), c.ms >= 600);
        }
        // Asked back in time (a test, not a replay): the same answers.
        for (auto c = std::rbegin(casos); c != std::rend(casos); ++c) {
            SCOPED_TRACE(c->ms);
            EXPECT_EQ(f.En(c->ms).imagen.EntradaMarcha, c->marcha);
            EXPECT_EQ(f.En(c->ms).correcto, c->correcto);
        }
    }
}

TEST(Reproduccion, ALongFilePlaysFromTheFileChangeByChange) {
    // 200000 polls of 20 ms, Marcha flipping on each, the poll wire dropping
    // every 1000th: about 2.6 MB, never held whole.
    std::string texto =
        "$timescale 1 ms $end\n$var wire 1 ! EntradaMarcha $end\n"
        "$var wire 1 # SondeoCorrecto $end\n$enddefinitions $end\n#0\n$dumpvars\n0!\n1#\n$end\n";
    constexpr std::uint64_t kSondeos = 200000;
    for (std::uint64_t i = 1; i <= kSondeos; ++i) {
        texto += "#" + std::to_string(20 * i) + "\n" + (i % 2 == 1 ? "1!" : "0!") + "\n";
        if (i % 1000 == 0) {
            texto += "0#\n";
        } else if (i % 1000 == 1 && i > 1) {
            texto += "1#\n";
        }
    }
    texto += "#" + std::to_string(20 * kSondeos + 5) + "\n";
    const Archivo archivo(texto);
    TReproductor r(TFuenteReproduccion::DeArchivo(archivo.Ruta()), 0);
    EXPECT_EQ(r.Fuente().Duracion(), 20 * kSondeos + 5);
    // Ticks of 17 ms, as a timer gives them, across the whole recording.
    std::uint32_t tick = 0;
    for (;;) {
        const TPaso paso = r.Paso(tick);
        const std::uint64_t i = paso.ms / 20; // the poll in force
        ASSERT_EQ(paso.estado.imagen.EntradaMarcha, i % 2 == 1) << paso.ms;
        ASSERT_EQ(paso.estado.correcto, i == 0 || i % 1000 != 0) << paso.ms;
        if (paso.fin) {
            EXPECT_EQ(paso.ms, 20 * kSondeos + 5);
            break;
        }
        tick += 17;
    }
}

TEST(Reproduccion, AFileChangedAfterItsCheckEndsTheReplayAtWhatStillReads) {
    // Long enough that the replay has not read its end when it changes.
    std::string texto = "$timescale 1 ms $end\n$var wire 1 ! EntradaMarcha $end\n$enddefinitions $end\n";
    for (int i = 1; i <= 20000; ++i) {
        texto += "#" + std::to_string(20 * i) + "\n" + (i % 2 == 1 ? "1!" : "0!") + "\n";
    }
    const Archivo archivo(texto);
    TReproductor r(TFuenteReproduccion::DeArchivo(archivo.Ruta()), 0);
    EXPECT_TRUE(r.Paso(30).estado.imagen.EntradaMarcha);
    // Rewritten in place, broken at the 15000th change.
    std::string roto = texto;
    roto.replace(roto.find("#300000\n"), 7, "#xyzxyz");
    std::ofstream(archivo.Ruta(), std::ios::binary | std::ios::in) << roto;
    TPaso paso;
    for (std::uint32_t t = 30; t < 1000000 && !paso.fin; t += 20) {
        paso = r.Paso(t);
        ASSERT_EQ(paso.estado.imagen.EntradaMarcha, paso.ms / 20 % 2 == 1 || paso.ms >= 300000) << paso.ms;
    }
    EXPECT_TRUE(paso.fin);
    EXPECT_GE(paso.ms, 299960u); // the last change before the break
    EXPECT_LT(paso.ms, 400000u);
}

TEST(Reproduccion, TicksPlayAtTheRecordedPaceAcrossTheWrap) {
    const std::uint32_t inicio = 0xFFFFFF00u;
    const Archivo archivo(kLeccion);
    TReproductor r(TFuenteReproduccion::DeArchivo(archivo.Ruta()), inicio);
    const struct {
        std::uint32_t despues; // ms after the start
        std::uint64_t ms;
        bool marcha, fin;
    } pasos[] = {{0, 0, false, false},    {20, 20, false, false},   {120, 120, true, false},
                 {260, 260, true, false}, {590, 590, false, false}, {610, 600, false, true}};
    for (const auto& p : pasos) {
        SCOPED_TRACE(p.despues);
        const TPaso paso = r.Paso(inicio + p.despues);
        EXPECT_EQ(paso.ms, p.ms);
        EXPECT_EQ(paso.estado.imagen.EntradaMarcha, p.marcha);
        EXPECT_EQ(paso.fin, p.fin);
    }
}

TEST(Reproduccion, ARecordingOfOneInstantEndsAtTheFirstTick) {
    const Archivo archivo("$var wire 1 ! SalidaCinta $end\n$enddefinitions $end\n#0\n1!\n");
    TReproductor r(TFuenteReproduccion::DeArchivo(archivo.Ruta()), 7);
    const TPaso paso = r.Paso(7);
    EXPECT_TRUE(paso.fin);
    EXPECT_TRUE(paso.estado.imagen.SalidaCinta);
    EXPECT_TRUE(paso.estado.correcto);
}

} // namespace
} // namespace plcmon::diagnostico
