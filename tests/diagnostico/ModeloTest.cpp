/*
 * Plays made-up poll traffic into the diagnostic model and checks what it keeps and hands out.
 * Alimentar sends one poll through the ITraza interface, and TContador stands in as the recording
 * that the model passes its calls on to. The tests read back traffic lines from a given position,
 * summary figures, and samples, which leave the model once taken. The last test feeds and reads
 * from two threads at once, so its totals hold only if no event is lost between them.
 */
#include "diagnostico/Modelo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace plcmon::diagnostico {
namespace {

using link::FinRespuesta;
using link::RegistroTraza;
using link::Sentido;

// Counts what reaches a recording.
struct TContador : link::ITraza {
    int registros = 0, fallos = 0, sondeos = 0, conexiones = 0;
    void Registrar(const RegistroTraza&) override { ++registros; }
    void Fallo(std::uint32_t, const std::string&, const std::string&) override { ++fallos; }
    void FinSondeo(std::uint32_t, bool, const link::TImagenES&, const std::string&) override { ++sondeos; }
    void Conexion(std::uint32_t, bool, const link::AjustesLinea&) override { ++conexiones; }
};

// Each call sends two records, one FinSondeo and, for a failed poll, one Fallo, with times running
// from ms to ms + 7. The expected counts in the tests follow from this.
void Alimentar(link::ITraza& s, std::uint32_t ms, bool correcto) {
    s.Registrar({ms, Sentido::Escrito, "@00RR0000000141*\r", FinRespuesta::Completa, -1});
    s.Registrar({ms + 5, Sentido::Leido, "@00RR0000000141*", FinRespuesta::Completa, 5});
    link::TImagenES imagen;
    imagen.EntradaMarcha = correcto;
    s.FinSondeo(ms + 6, correcto, imagen, correcto ? "" : "Timeout");
    if (!correcto) {
        s.Fallo(ms + 7, "Timeout", "");
    }
}

TEST(Modelo, KeepsWhatCameWithNoWindowAndARecordingGetsAll) {
    TModeloDiagnostico m;
    TContador grabacion;
    m.SetGrabacion(&grabacion);
    Alimentar(m, 0, true);
    Alimentar(m, 20, false);
    m.Conexion(40, false, {});
    std::vector<TLinea> lineas;
    m.Trafico().Desde(0, lineas);
    // Two lines from the good poll and three from the failed one; Conexion adds no line.
    EXPECT_EQ(lineas.size(), 5u);
    std::vector<TMuestra> muestras;
    m.TomarMuestras(muestras);
    EXPECT_EQ(muestras.size(), 3u);
    EXPECT_EQ(m.Resumen(50).sondeosCorrectos, 1u);
    EXPECT_EQ(grabacion.registros, 4);
    EXPECT_EQ(grabacion.sondeos, 2);
    EXPECT_EQ(grabacion.fallos, 1);
    EXPECT_EQ(grabacion.conexiones, 1);
    m.SetGrabacion(nullptr);
    Alimentar(m, 60, true);
    EXPECT_EQ(grabacion.registros, 4);
}

TEST(Modelo, KeepsLinesFiguresAndSamples) {
    TModeloDiagnostico m;
    m.Conexion(0, true, {});
    Alimentar(m, 0, true);
    Alimentar(m, 20, false);
    m.Conexion(40, false, {});
    std::vector<TLinea> lineas;
    m.Trafico().Desde(0, lineas);
    ASSERT_EQ(lineas.size(), 5u);
    EXPECT_EQ(lineas[4].tipo, TipoLinea::Fallo);
    EXPECT_EQ(lineas[4].texto, "Timeout");
    const TResumen r = m.Resumen(50);
    EXPECT_EQ(r.sondeosCorrectos, 1u);
    EXPECT_EQ(r.sondeosFallidos, 1u);
    EXPECT_FALSE(r.conectado);
    std::vector<TMuestra> muestras;
    EXPECT_EQ(m.TomarMuestras(muestras), 0u);
    // Opening the port adds no sample. The three are the good poll, the failed poll and the close
    // at 40 ms.
    ASSERT_EQ(muestras.size(), 3u);
    EXPECT_TRUE(muestras[0].sondeando);
    EXPECT_TRUE(muestras[0].imagen.EntradaMarcha);
    // A failed poll and a close: the signals hold, polling is off.
    EXPECT_FALSE(muestras[1].sondeando);
    EXPECT_TRUE(muestras[1].imagen.EntradaMarcha);
    EXPECT_FALSE(muestras[2].sondeando);
    EXPECT_EQ(muestras[2].ms, 40u);
    muestras.clear();
    m.TomarMuestras(muestras);
    EXPECT_TRUE(muestras.empty());
    m.Limpiar();
    EXPECT_EQ(m.Resumen(60).sondeosCorrectos, 0u);
    EXPECT_EQ(m.Trafico().Tamano(), 0u);
}

TEST(Modelo, UntakenSamplesStayBounded) {
    TModeloDiagnostico m;
    const std::size_t n = 3 * TModeloDiagnostico::kMuestrasPendientes;
    for (std::size_t i = 0; i < n; ++i) {
        m.FinSondeo(std::uint32_t(i), true, {}, "");
    }
    std::vector<TMuestra> muestras;
    const std::size_t perdidas = m.TomarMuestras(muestras);
    EXPECT_LE(muestras.size(), TModeloDiagnostico::kMuestrasPendientes);
    // A sample is either handed over or counted as lost, so the two add up to n, and the newest
    // one is among those kept.
    EXPECT_EQ(perdidas + muestras.size(), n);
    EXPECT_EQ(muestras.back().ms, std::uint32_t(n - 1));
}

TEST(Modelo, FedFromTheLinkThreadWhileTheWindowReads) {
    TModeloDiagnostico m(5000);
    std::atomic<bool> hecho{false};
    std::thread enlace([&] {
        for (std::uint32_t i = 0; i < 20000; ++i) {
            Alimentar(m, 20 * i, i % 10 != 0);
        }
        hecho = true;
    });
    // The window's timer: read what came, a beat at a time.
    std::uint64_t siguiente = 0;
    std::vector<TLinea> lineas;
    std::vector<TMuestra> muestras;
    while (!hecho) {
        lineas.clear();
        const std::uint64_t antes = siguiente;
        siguiente = m.Trafico().Desde(siguiente, lineas);
        // Desde returns the position to ask from next. It can advance by more than the number of
        // lines delivered, but never by less.
        EXPECT_LE(lineas.size(), siguiente - antes);
        // TomarMuestras appends, and muestras is not cleared in this loop, so the total can be
        // checked after it.
        m.TomarMuestras(muestras);
        (void)m.Resumen(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    enlace.join();
    // The thread may have added events after the last read in the loop, so one more read is needed
    // after the join.
    lineas.clear();
    // The position counts the lines ever added: 40000 records plus one Fallo for each i divisible
    // by 10, which is 2000.
    EXPECT_EQ(m.Trafico().Desde(siguiente, lineas), 20000u * 2 + 2000u);
    m.TomarMuestras(muestras);
    EXPECT_EQ(muestras.size(), 20000u);
    const TResumen r = m.Resumen(0);
    EXPECT_EQ(r.sondeosCorrectos, 18000u);
    EXPECT_EQ(r.sondeosFallidos, 2000u);
}

} // namespace
} // namespace plcmon::diagnostico
