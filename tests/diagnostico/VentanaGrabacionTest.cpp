// The diagnostics window's recording when the disk is full: said in the
// window in the recorder's words, and "Grabar" no longer claims to record.
#include "VentanaPrueba.h"

#include "diagnostico/Reproduccion.h"
#include "platform/Clock.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include <csignal>

#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace plcmon::diagnostico {
namespace {

using link::FinRespuesta;
using link::Sentido;
namespace fs = std::filesystem;

void Sondeo(link::IEventos& s, std::uint32_t ms, bool marcha) {
    s.Registrar({ms, Sentido::Escrito, "@00RR0000000141*\r", FinRespuesta::Completa, -1});
    s.Registrar({ms + 8, Sentido::Leido, "@00RR0000000141*", FinRespuesta::Completa, 8});
    link::TImagenES imagen;
    imagen.EntradaMarcha = marcha;
    s.FinSondeo(ms + 9, link::SondeoCorrecto(imagen));
}

QPushButton* Boton(const TVentanaDiagnostico& v, const QString& texto) {
    for (QPushButton* b : v.findChildren<QPushButton*>()) {
        if (b->text().remove(QLatin1Char('&')) == texto) {
            return b;
        }
    }
    return nullptr;
}

QString Aviso(const TVentanaDiagnostico& v) {
    return v.findChild<QLabel*>(QStringLiteral("aviso"))->text();
}

// Polls until the recording has ended by itself, for 20 s at most.
void SondearHastaQueTermine(TVentanaPrueba& v) {
    std::uint32_t t = 0;
    const auto plazo = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (v.Grabando() && std::chrono::steady_clock::now() < plazo) {
        for (int i = 0; i < 50; ++i, t += 20) {
            Sondeo(v, t, i % 2 == 0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Saves what a failed recording kept; the failure was told before, so the
// newer notice stays through the timer's beats.
void GuardarYQueElAvisoQuede(TVentanaDiagnostico& v, const fs::path& vcd) {
    EXPECT_TRUE(v.Guardar(QString::fromStdString(vcd.string())));
    for (int i = 0; i < 3 * TVentanaDiagnostico::kLatidosCifras; ++i) {
        v.Latido();
    }
    v.Refrescar();
    EXPECT_TRUE(Aviso(v).startsWith(QStringLiteral("Guardado en "))) << Aviso(v).toStdString();
}

TEST(VentanaGrabacion, GuardarOnAFullDeviceSaysSoInTheWindow) {
    platform::ManualClock reloj(1000);
    TVentanaPrueba v(reloj);
    Boton(v, QStringLiteral("Grabar"))->click();
    Sondeo(v, 1100, true);
    EXPECT_FALSE(v.Guardar(QStringLiteral("/dev/full")));
    EXPECT_EQ(Aviso(v).toStdString(), "No se pudo grabar: /dev/full: " + std::string(std::strerror(ENOSPC)));
}

// A recording that fails (here its files reach the process's size limit) is
// told once: "Guardado en..." after it is not overwritten by the failure on
// the timer's next beats. Needs no privilege.
TEST(VentanaGrabacion, AFailureIsToldOnceAndANewerNoticeStays) {
    const fs::path dir = fs::temp_directory_path() / ("plcmon-vaviso-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    platform::ManualClock reloj(0);
    TVentanaPrueba v(reloj);
    QPushButton* grabar = Boton(v, QStringLiteral("Grabar"));
    grabar->click();
    ASSERT_TRUE(v.Grabando());
    const auto senal = std::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails with EFBIG
    rlimit limite{};
    ::getrlimit(RLIMIT_FSIZE, &limite);
    const rlim_t antes = limite.rlim_cur;
    limite.rlim_cur = 20000;
    ::setrlimit(RLIMIT_FSIZE, &limite);
    SondearHastaQueTermine(v);
    limite.rlim_cur = antes;
    ::setrlimit(RLIMIT_FSIZE, &limite);
    std::signal(SIGXFSZ, senal);
    ASSERT_FALSE(v.Grabando()) << "the limit was never reached";
    for (int i = 0; i < TVentanaDiagnostico::kLatidosCifras; ++i) {
        v.Latido(); // the window looks at the recording every few beats
    }
    EXPECT_TRUE(Aviso(v).startsWith(QStringLiteral("No se pudo grabar: "))) << Aviso(v).toStdString();
    EXPECT_FALSE(grabar->isChecked());

    GuardarYQueElAvisoQuede(v, dir / "guardada.vcd");
    fs::remove_all(dir);
}

// The recording aside fills its temporary folder (a 64 KiB tmpfs where the
// system lets a test mount one).
TEST(VentanaGrabacion, ARecordingThatFillsItsFolderEndsAndSavesWhatItHas) {
    const fs::path dir = fs::temp_directory_path() / ("plcmon-vgrab-" + std::to_string(::getpid()));
    const fs::path punto = dir / "tmpfs";
    fs::create_directories(punto);
    if (::mount("plcmon-prueba", punto.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0) {
        fs::remove_all(dir);
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    const char* antes = std::getenv("TMPDIR");
    const std::string tmpAntes = antes != nullptr ? antes : "";
    ::setenv("TMPDIR", punto.c_str(), 1);
    platform::ManualClock reloj(0);
    TVentanaPrueba v(reloj);
    QPushButton* grabar = Boton(v, QStringLiteral("Grabar"));
    grabar->click();
    if (tmpAntes.empty()) {
        ::unsetenv("TMPDIR");
    } else {
        ::setenv("TMPDIR", tmpAntes.c_str(), 1);
    }
    ASSERT_TRUE(v.Grabando());
    SondearHastaQueTermine(v);
    ASSERT_FALSE(v.Grabando()) << "the tmpfs never filled";
    v.Refrescar();
    EXPECT_EQ(Aviso(v).toStdString(),
              "No se pudo grabar: " + punto.string() + " (archivo temporal): " + std::strerror(ENOSPC));
    EXPECT_FALSE(grabar->isChecked());
    // What it kept saves elsewhere, and replays.
    const fs::path vcd = dir / "guardada.vcd";
    GuardarYQueElAvisoQuede(v, vcd);
    EXPECT_GT(TFuenteReproduccion::DeArchivo(vcd.string()).Duracion(), 0u);
    ::umount2(punto.c_str(), MNT_DETACH);
    fs::remove_all(dir);
}

} // namespace
} // namespace plcmon::diagnostico
