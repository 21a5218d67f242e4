// The --trace file as the program writes it: the link's frames and replies
// and the guard's failure lines, through the shell's file sink.
#include "link/Enlace.h"
#include "link/Trama.h"
#include "platform/Exception.h"
#include "shell/ArchivoTraza.h"
#include "shell/Guardia.h"
#include "support/FakeDriver.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using plcmon::link::FormarTrama;
using plcmon::testsupport::FakeDriver;

constexpr std::uint32_t kStart = 4'000'000'000u; // near the wrap of the tick count

class TraceFile : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string name = plcmon::testsupport::TempRoot() + "/plcmon-trace-XXXXXX";
        const int fd = ::mkstemp(name.data());
        ASSERT_GE(fd, 0);
        ::close(fd);
        m_path = name;
        ASSERT_TRUE(m_traza.Abrir(m_path));
        m_driver.SetTick(kStart);
        m_com.SetPuerto(plcmon::serial::pcCOM2);
    }
    void TearDown() override { std::filesystem::remove(m_path); }

    std::vector<std::string> Lines() const {
        std::ifstream in(m_path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    // A trace line as the program writes it: the tick right-aligned in ten
    // columns, then the rest.
    static std::string At(std::uint32_t ms, const std::string& rest) {
        std::string stamp = std::to_string(ms);
        return std::string(10 - stamp.size(), ' ') + stamp + rest;
    }

    std::string m_path;
    plcmon::shell::TArchivoTraza m_traza;
    FakeDriver m_driver;
    plcmon::serial::TSyncCom m_com{nullptr, m_driver};
    plcmon::link::TEnlace m_enlace{m_com, &m_traza};
};

TEST_F(TraceFile, OnePollIsFourStampedLines) {
    const std::string entradas = FormarTrama("@00RR00000001");
    const std::string salidas = FormarTrama("@00RR01000001");
    m_driver.OnWrite(entradas, "@00RR0080254F*\r", 7);
    m_driver.OnWrite(salidas, "@00RR00003043*\r", 11);
    m_com.Abrir();
    plcmon::link::TImagenES imagen;
    m_enlace.LeerEntradasSalidas(imagen);
    EXPECT_TRUE(imagen.EntradaMarcha);

    // Each frame is stamped when it is written, each reply when its carriage
    // return has come: the peer's delays show between them.
    const std::vector<std::string> expected = {
        At(kStart, " -> @00RR0000000141*<CR>"),
        At(kStart + 7, " <- @00RR0080254F* (7 ms)"),
        At(kStart + 7, " -> @00RR0100000140*<CR>"),
        At(kStart + 18, " <- @00RR00003043* (11 ms)"),
    };
    EXPECT_EQ(Lines(), expected);
}

TEST_F(TraceFile, ATimeOutShowsWhatCameAndTheFailureWithItsDetail) {
    const std::string monitor = FormarTrama("@00SC02");
    m_driver.OnWrite(monitor, "@00SC", 20);
    m_com.Abrir();
    plcmon::shell::TGuardia guardia(nullptr);
    guardia.SetTraza(&m_traza);
    std::vector<QString> shown;
    guardia.SetPresentador([&](const QString& m) { shown.push_back(m); });

    EXPECT_FALSE(guardia.Ejecutar([&] { m_enlace.ModoMonitor(); }));

    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], At(kStart, " -> @00SC0252*<CR>"));
    // The reply stops after "@00SC"; 300 ms later the read gives up.
    EXPECT_EQ(lines[1], At(kStart + 20 + 300, " <- @00SC [timeout] (320 ms)"));
    // The guard stamps failures with the system's tick, not the fake's.
    EXPECT_TRUE(std::regex_match(
        lines[2], std::regex(R"( *\d+ !! Timeout \(COM2: no character within 300 ms after "@00SC"\))")))
        << lines[2];
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], QStringLiteral("Timeout"));
}

TEST_F(TraceFile, AFailedOpenIsOneLineWithTheOperatingSystemsWords) {
    m_driver.SetOpenResult(plcmon::platform::IE_HARDWARE);
    m_driver.SetLastError("/dev/ttyUSB3: open: No such file or directory");
    plcmon::shell::TGuardia guardia(nullptr);
    guardia.SetTraza(&m_traza);
    guardia.SetPresentador([](const QString&) {});

    EXPECT_FALSE(guardia.Ejecutar([&] { m_com.Abrir(); }));

    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(
        std::regex_match(lines[0], std::regex(R"( *\d+ !! Puerto no disponible )"
                                              R"(\(COM2: /dev/ttyUSB3: open: No such file or directory\))")))
        << lines[0];
    EXPECT_FALSE(m_com.Conectado());
}

} // namespace
