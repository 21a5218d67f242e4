#include "diagnostico/Grabador.h"
#include "diagnostico/Reproduccion.h"

#include "Rfc4180.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace plcmon::diagnostico {
namespace {

using link::FinRespuesta;
using link::RegistroTraza;
using link::Sentido;
namespace fs = std::filesystem;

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
    static void Sondeo(link::ITraza& s, std::uint32_t base, std::uint32_t t, bool marcha) {
        s.Registrar({base + t, Sentido::Escrito, "@00RR0000000141*\r", FinRespuesta::Completa, -1});
        s.Registrar({base + t + 9, Sentido::Leido, marcha ? "@00RR0000000141*" : "@00RR0000000040*",
                     FinRespuesta::Completa, 9});
        link::TImagenES imagen;
        imagen.EntradaMarcha = marcha;
        s.FinSondeo(base + t + 10, true, imagen, "");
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
    for (const auto& c : casos) {
        EXPECT_EQ(TGrabador::RutaCsv(c.vcd), c.csv);
    }
}

TEST_F(Grabador, ARunGoesToBothFilesAndPlaysBack) {
    const std::uint32_t base = 0xFFFFFF00u; // the tick wraps during the run
    const fs::path vcd = m_dir / "clase.vcd";
    {
        auto g = TGrabador::EnArchivo(vcd.string(), base);
        g->Conexion(base, true, {});
        Sondeo(*g, base, 100, true);
        Sondeo(*g, base, 300, false);
        g->FinSondeo(base + 500, false, {}, "Timeout");
        g->Fallo(base + 501, "Timeout", "");
        Sondeo(*g, base, 700, true);
        g->Conexion(base + 800, false, {});
        g->Terminar(base + 1000);
        EXPECT_TRUE(g->Error().empty());
        g->Registrar({base + 1001, Sentido::Escrito, "tarde", FinRespuesta::Completa, -1}); // after the end
    }
    const TGrabacion grabada = LeerVcdArchivo(vcd.string());
    EXPECT_EQ(grabada.duracion, 1000u);
    const TFuenteReproduccion f(grabada);
    const struct {
        std::uint64_t ms;
        bool marcha, correcto;
    } en[] = {{0, false, false},   {109, false, false}, {110, true, true}, {310, false, true},
              {510, false, false}, {710, true, true},   {799, true, true}, {800, true, false}};
    for (const auto& e : en) {
        SCOPED_TRACE(e.ms);
        EXPECT_EQ(f.En(e.ms).imagen.EntradaMarcha, e.marcha);
        EXPECT_EQ(f.En(e.ms).correcto, e.correcto);
    }

    const auto filas = prueba::LeerCsv(Contenido(m_dir / "clase.csv"));
    ASSERT_EQ(filas.size(), 1u + 7);
    EXPECT_EQ(filas[1], (std::vector<std::string>{"100", "escrito", "@00RR0000000141*<CR>", "", "completa"}));
    EXPECT_EQ(filas[2], (std::vector<std::string>{"109", "leido", "@00RR0000000141*", "9", "completa"}));
    EXPECT_EQ(filas[5], (std::vector<std::string>{"501", "fallo", "Timeout", "", "fallo"}));
    EXPECT_EQ(filas.back()[0], "709");
}

TEST_F(Grabador, WhatCameIsOnDiskWithinASecondOrTwo) {
    const fs::path vcd = m_dir / "vivo.vcd";
    auto g = TGrabador::EnArchivo(vcd.string(), 0);
    Sondeo(*g, 0, 50, true);
    // No end yet: a crash now must find the poll in both files. Generous bound.
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool escrito = false;
    while (!escrito && std::chrono::steady_clock::now() < limite) {
        escrito = Contenido(vcd).find("#60\n1!") != std::string::npos &&
                  Contenido(m_dir / "vivo.csv").find("59,leido") != std::string::npos;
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
    EXPECT_TRUE(g->Terminado());
    const TFuenteReproduccion f(LeerVcdArchivo(vcd.string()));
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
    auto g = TGrabador::Aparte(0);
    EXPECT_THROW(g->Guardar(ruta), Exception);
}

TEST_F(Grabador, EventsFromTwoThreadsAllArrive) {
    const fs::path vcd = m_dir / "hilos.vcd";
    {
        auto g = TGrabador::EnArchivo(vcd.string(), 0);
        std::thread enlace([&] {
            for (std::uint32_t i = 0; i < 2000; ++i) {
                Sondeo(*g, 0, 20 * i, i % 2 == 0);
            }
        });
        for (std::uint32_t i = 0; i < 500; ++i) {
            g->Fallo(i, "Timeout", "");
        }
        enlace.join();
        g->Terminar(50000);
    }
    EXPECT_EQ(prueba::LeerCsv(Contenido(m_dir / "hilos.csv")).size(), 1u + 4000 + 500);
    const TGrabacion grabada = LeerVcdArchivo(vcd.string());
    EXPECT_EQ(grabada.duracion, 50000u);
    EXPECT_EQ(grabada.cambios.size(), 2001u); // all 0 at the start, then each poll flips Marcha
}

} // namespace
} // namespace plcmon::diagnostico
