#include "diagnostico/ModeloDiagnostico.h"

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
struct TContador : link::IEventos {
    int registros = 0, fallos = 0, sondeos = 0, conexiones = 0;
    void Registrar(const RegistroTraza&) override { ++registros; }
    void Fallo(std::uint32_t, const std::string&, const std::string&) override { ++fallos; }
    void FinSondeo(std::uint32_t, const link::TResultado&) override { ++sondeos; }
    void Conexion(std::uint32_t, bool, const link::AjustesLinea&) override { ++conexiones; }
};

void Alimentar(link::IEventos& s, std::uint32_t ms, bool correcto) {
    s.Registrar({ms, Sentido::Escrito, "@00RR0000000141*\r", FinRespuesta::Completa, -1});
    s.Registrar({ms + 5, Sentido::Leido, "@00RR0000000141*", FinRespuesta::Completa, 5});
    link::TImagenES imagen;
    imagen.EntradaMarcha = correcto;
    s.FinSondeo(ms + 6, correcto ? link::SondeoCorrecto(imagen) : link::SondeoFallido("Timeout", imagen));
    if (!correcto) {
        s.Fallo(ms + 7, "Timeout", "");
    }
}

// A recording is one more listener of the stream beside the model.
TEST(Modelo, KeepsWhatCameWithNoWindowAndARecordingGetsAll) {
    TModeloDiagnostico m;
    TContador grabacion;
    link::TBusEventos eventos;
    eventos.Anadir(&m);
    eventos.Anadir(&grabacion);
    Alimentar(eventos, 0, true);
    Alimentar(eventos, 20, false);
    eventos.Conexion(40, false, {});
    std::vector<TFilaTrafico> lineas;
    m.Trafico().Desde(0, lineas);
    EXPECT_EQ(lineas.size(), 5u);
    std::vector<TMuestra> muestras;
    m.TomarMuestras(muestras);
    EXPECT_EQ(muestras.size(), 3u);
    EXPECT_EQ(m.Resumen(50).sondeosCorrectos, 1u);
    EXPECT_EQ(grabacion.registros, 4);
    EXPECT_EQ(grabacion.sondeos, 2);
    EXPECT_EQ(grabacion.fallos, 1);
    EXPECT_EQ(grabacion.conexiones, 1);
    eventos.Quitar(&grabacion);
    Alimentar(eventos, 60, true);
    EXPECT_EQ(grabacion.registros, 4);
    eventos.Quitar(&m);
}

TEST(Modelo, KeepsLinesFiguresAndSamples) {
    TModeloDiagnostico m;
    m.Conexion(0, true, {});
    Alimentar(m, 0, true);
    Alimentar(m, 20, false);
    m.Conexion(40, false, {});
    std::vector<TFilaTrafico> lineas;
    m.Trafico().Desde(0, lineas);
    ASSERT_EQ(lineas.size(), 5u);
    EXPECT_EQ(lineas[4].tipo, TipoFila::Fallo);
    EXPECT_EQ(lineas[4].texto, "Timeout");
    const TResumen r = m.Resumen(50);
    EXPECT_EQ(r.sondeosCorrectos, 1u);
    EXPECT_EQ(r.sondeosFallidos, 1u);
    EXPECT_FALSE(r.conectado);
    std::vector<TMuestra> muestras;
    EXPECT_EQ(m.TomarMuestras(muestras), 0u);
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
        m.FinSondeo(std::uint32_t(i), link::SondeoCorrecto({}));
    }
    std::vector<TMuestra> muestras;
    const std::size_t perdidas = m.TomarMuestras(muestras);
    EXPECT_LE(muestras.size(), TModeloDiagnostico::kMuestrasPendientes);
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
    std::vector<TFilaTrafico> lineas;
    std::vector<TMuestra> muestras;
    while (!hecho) {
        lineas.clear();
        const std::uint64_t antes = siguiente;
        siguiente = m.Trafico().Desde(siguiente, lineas);
        EXPECT_LE(lineas.size(), siguiente - antes);
        m.TomarMuestras(muestras);
        (void)m.Resumen(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    enlace.join();
    lineas.clear();
    EXPECT_EQ(m.Trafico().Desde(siguiente, lineas), 20000u * 2 + 2000u);
    m.TomarMuestras(muestras);
    EXPECT_EQ(muestras.size(), 20000u);
    const TResumen r = m.Resumen(0);
    EXPECT_EQ(r.sondeosCorrectos, 18000u);
    EXPECT_EQ(r.sondeosFallidos, 2000u);
}

} // namespace
} // namespace plcmon::diagnostico

namespace plcmon::diagnostico {
namespace {

std::vector<TFilaTrafico> Todas(const TModeloDiagnostico& m) {
    std::vector<TFilaTrafico> lineas;
    m.Trafico().Desde(0, lineas);
    return lineas;
}

// A lost line fails a write every poll: the repeats fold into the first
// failure's row, so the good exchanges before the outage stay in the log.
TEST(Modelo, AnOutageFoldsIntoOneRowAndKeepsWhatCameBefore) {
    TModeloDiagnostico m(50);
    m.SetEpoca([](std::uint32_t ms) { return 1'000'000 + std::int64_t(ms); });
    Alimentar(m, 0, true);
    for (std::uint32_t i = 1; i <= 1000; ++i) {
        m.FinSondeo(20 * i, link::SondeoFallido("Error de escritura"));
        m.Fallo(20 * i, "Error de escritura", "COM2: /dev/ttyUSB0: write: Input/output error");
    }
    std::vector<TFilaTrafico> l = Todas(m);
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0].tipo, TipoFila::Escrito);
    EXPECT_EQ(l[1].tipo, TipoFila::Leido);
    EXPECT_EQ(l[2].tipo, TipoFila::Fallo);
    EXPECT_EQ(l[2].veces, 1000u);
    // In the words of the error box, not the trace's.
    EXPECT_EQ(l[2].texto, "Error de escritura (COM2 (/dev/ttyUSB0): al escribir: Input/output error)");
    EXPECT_EQ(l[2].ms, 20u);
    EXPECT_EQ(l[2].msUltima, 20000u);
    EXPECT_EQ(l[2].epoca, 1'000'020);
    EXPECT_EQ(l[2].epocaUltima, 1'020'000);

    // A silent PLC: the exchange and its failure repeat, each folds into its own row.
    TModeloDiagnostico s(50);
    s.Conexion(0, true, {"COM2", 9600, 7, 2, link::AjustesLinea::Paridad::Par, "/dev/ttyS1"});
    Alimentar(s, 0, true);
    for (std::uint32_t i = 1; i <= 200; ++i) {
        const std::uint32_t t = 300 * i;
        s.Registrar({t, link::Sentido::Escrito, "@00RR0000000141*\r", FinRespuesta::Completa, -1});
        s.Registrar({t + 300, link::Sentido::Leido, "", FinRespuesta::Timeout, 300});
        s.FinSondeo(t + 300, link::SondeoFallido("Timeout"));
        s.Fallo(t + 300, "Timeout", "COM2: no character within 300 ms after \"\"");
    }
    l = Todas(s);
    ASSERT_LE(l.size(), 8u);
    EXPECT_EQ(l[0].texto, "@00RR0000000141*<CR>"); // the last good exchange is still there
    EXPECT_EQ(l[1].fin, FinRespuesta::Completa);
    std::uint32_t fallos = 0;
    for (const TFilaTrafico& x : l) {
        if (x.tipo == TipoFila::Fallo) {
            fallos += x.veces;
            EXPECT_EQ(x.texto, "Timeout (COM2 (/dev/ttyS1): ningún carácter en 300 ms)");
        }
    }
    EXPECT_EQ(fallos, 200u);

    // The first good poll ends the outage: the next failure has a row of its own.
    Alimentar(m, 30000, true);
    m.Fallo(30100, "Error de escritura", "COM2: /dev/ttyUSB0: write: Input/output error");
    l = Todas(m);
    ASSERT_EQ(l.size(), 6u);
    EXPECT_EQ(l.back().veces, 1u);
    EXPECT_EQ(l[2].veces, 1000u);
}

// The window learns of a row folded into after it took it.
TEST(Modelo, AReaderGetsTheRowsFoldedIntoAgain) {
    TModeloDiagnostico m;
    m.Fallo(0, "Timeout", "");
    std::vector<TFilaTrafico> nuevas, plegadas;
    std::uint64_t siguiente = m.Trafico().Desde(0, nuevas, &plegadas);
    ASSERT_EQ(nuevas.size(), 1u);
    EXPECT_TRUE(plegadas.empty());
    m.Fallo(300, "Timeout", "");
    m.Fallo(600, "Timeout", "");
    nuevas.clear();
    siguiente = m.Trafico().Desde(siguiente, nuevas, &plegadas);
    EXPECT_TRUE(nuevas.empty());
    ASSERT_EQ(plegadas.size(), 1u);
    EXPECT_EQ(plegadas[0].veces, 3u);
    EXPECT_EQ(plegadas[0].msUltima, 600u);
    plegadas.clear();
    m.Trafico().Desde(siguiente, nuevas, &plegadas);
    EXPECT_TRUE(plegadas.empty()) << "told once";
}

// A late PLC: the reply thrown away carries how late it came (the link's
// age, from the frame it answers), and is no round trip.
TEST(Modelo, ALateReplyIsTimedAndCountedApart) {
    TModeloDiagnostico m;
    m.Registrar({1000, link::Sentido::Escrito, "@00RR0000000141*\r", FinRespuesta::Completa, -1});
    m.Registrar({1300, link::Sentido::Leido, "", FinRespuesta::Timeout, 300});
    m.FinSondeo(1300, link::SondeoFallido("Timeout"));
    m.Fallo(1300, "Timeout", "");
    m.Registrar({1412, link::Sentido::Leido, "@00RR0000000040*", FinRespuesta::Descartada, 412});
    const std::vector<TFilaTrafico> l = Todas(m);
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l[3].fin, FinRespuesta::Descartada);
    EXPECT_EQ(l[3].vuelta, 412);
    const TResumen r = m.Resumen(1500);
    EXPECT_EQ(r.vueltas, 0u) << "a timed-out exchange was not answered";
    EXPECT_EQ(r.tardias, 1u);
    EXPECT_EQ(r.ultimaTardia, 412);
    EXPECT_EQ(r.msUltimaTardia, 1412u);
    const TTardias t = m.Tardias();
    EXPECT_EQ(t.cuenta, 1u);
    EXPECT_EQ(t.ultima, 412);

    // One that answers no frame the link knows has no age, and none is made
    // up from the last frame written.
    m.Registrar({2000, link::Sentido::Escrito, "@00RR00000002*\r", FinRespuesta::Completa, -1});
    m.Registrar({2100, link::Sentido::Leido, "@00RR0000000040*", FinRespuesta::Descartada, -1});
    EXPECT_EQ(Todas(m).back().vuelta, -1);
    EXPECT_EQ(m.Resumen(2200).ultimaTardia, -1);
    EXPECT_EQ(m.Resumen(2200).tardias, 2u);
}

} // namespace
} // namespace plcmon::diagnostico
