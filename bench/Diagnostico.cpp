// The diagnostics window fed as the link feeds it, offscreen, time compressed:
//   bench_diagnostico memoria [MINUTES]
//       MINUTES (60) of polling at 50 polls a second into the shown window,
//       refreshed every 100 ms of the run: resident memory above the start
//   bench_diagnostico memoria-cerrada [MINUTES]
//       the same into a window never opened (the diagnostics keep the traffic
//       from the start of the program): resident memory above the start
//   bench_diagnostico cpu [SECONDS]
//       SECONDS (120) of the same feed with the window closed, then open on
//       each of its three views (painted): CPU per second of run, as
//       a share of one core
#include "Medidas.h"

#include "diagnostico/ModeloDiagnostico.h"
#include "diagnostico/qt/VentanaDiagnostico.h"
#include "platform/Clock.h"

#include <QApplication>
#include <QTabWidget>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace plcmon::bench {
namespace {

using diagnostico::TVentanaDiagnostico;
using link::FinRespuesta;
using link::Sentido;

// One poll of the real cycle: two frames, two replies, the end of the poll.
// The signals change every few seconds as the station's do.
void Sondeo(link::IEventos& s, std::uint32_t ms, std::uint32_t n) {
    s.Registrar({ms, Sentido::Escrito, "@00RR0000000141*\r", FinRespuesta::Completa, -1});
    s.Registrar({ms + 7, Sentido::Leido, "@00RR0000000541*", FinRespuesta::Completa, 7});
    s.Registrar({ms + 8, Sentido::Escrito, "@00RR0100000140*\r", FinRespuesta::Completa, -1});
    s.Registrar({ms + 15, Sentido::Leido, "@00RR0000003043*", FinRespuesta::Completa, 7});
    link::TImagenES imagen;
    imagen.EntradaMarcha = (n / 100) % 2 != 0;
    imagen.SalidaCilindroSale = (n / 150) % 2 != 0;
    imagen.SalidaCinta = (n / 250) % 2 != 0;
    const bool correcto = n % 500 != 499;
    s.FinSondeo(ms + 16, correcto ? link::SondeoCorrecto(imagen) : link::SondeoFallido("Timeout", imagen));
    if (!correcto) {
        s.Fallo(ms + 16, "Timeout", "");
    }
}

// The diagnostics as the station holds them: the model on the stream the
// link feeds, built before the window that reads them.
struct TConModelo {
    TConModelo() { eventos.Anadir(&modelo); }
    diagnostico::TModeloDiagnostico modelo{5000};
    link::TBusEventos eventos;
};
struct TDiagnostico : TConModelo {
    explicit TDiagnostico(platform::Clock& reloj) : v(nullptr, reloj, modelo, eventos) {}
    TVentanaDiagnostico v;
};

// `segundos` of run at 50 polls a second, the timer's beat every 100 ms of it
// when the window is shown, and an event loop pass per beat when `pintar`.
void Alimentar(TDiagnostico& d, platform::ManualClock& reloj, std::uint32_t segundos, bool pintar) {
    TVentanaDiagnostico& v = d.v;
    const std::uint32_t polls = segundos * 50;
    for (std::uint32_t n = 0; n < polls; ++n) {
        const std::uint32_t ms = reloj.Now();
        Sondeo(d.eventos, ms, n);
        reloj.Advance(20);
        if (n % 5 == 4) {
            if (v.isVisible()) {
                v.Latido();
            }
            // The program's event loop turns anyway (its 20 ms tick): a pass
            // per beat in both cases, so the difference is the window's own.
            if (pintar) {
                QApplication::processEvents();
            }
        }
    }
}

int Memoria(int minutos, bool abierta) {
    platform::ManualClock reloj(1000);
    TDiagnostico d(reloj);
    TVentanaDiagnostico& v = d.v;
    if (abierta) {
        v.show();
        v.findChild<QTabWidget*>()->setCurrentIndex(2);
    }
    QApplication::processEvents();
    // A minute first, so the window's lasting structures are all there.
    Alimentar(d, reloj, 60, false);
    const long inicio = RssKb();
    long pico = inicio;
    for (int m = 0; m < minutos; ++m) {
        Alimentar(d, reloj, 60, false);
        QApplication::processEvents();
        pico = std::max(pico, RssKb());
    }
    const std::string clave = abierta ? "diag.memoria" : "diag.memoria_cerrada";
    Resultado(clave + "_inicio_kb", double(inicio));
    Resultado(clave + "_pico_kb", double(pico));
    Resultado(clave + "_anadida_mb", double(pico - inicio) / 1024.0);
    Resultado(clave + "_minutos", minutos);
    return 0;
}

int Cpu(std::uint32_t segundos) {
    platform::ManualClock reloj(1000);
    TDiagnostico d(reloj);
    TVentanaDiagnostico& v = d.v;
    auto medir = [&](bool pintar) {
        const std::int64_t cpu0 = ProcessCpuNs();
        Alimentar(d, reloj, segundos, pintar);
        return double(ProcessCpuNs() - cpu0) / (double(segundos) * 1e9) * 100.0;
    };
    Resultado("diag.cpu_cerrada_pct", medir(true));
    v.show();
    QApplication::processEvents();
    v.findChild<QTabWidget*>()->setCurrentIndex(0);
    Resultado("diag.cpu_abierta_trafico_pct", medir(true));
    v.findChild<QTabWidget*>()->setCurrentIndex(1);
    Resultado("diag.cpu_abierta_estadisticas_pct", medir(true));
    v.findChild<QTabWidget*>()->setCurrentIndex(2);
    Resultado("diag.cpu_abierta_senales_pct", medir(true));
    return 0;
}

} // namespace
} // namespace plcmon::bench

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    qputenv("QT_FONT_DPI", "96");
    QApplication app(argc, argv);
    const std::string modo = argc > 1 ? argv[1] : "";
    if (modo == "memoria") {
        return plcmon::bench::Memoria(argc > 2 ? std::atoi(argv[2]) : 60, true);
    }
    if (modo == "memoria-cerrada") {
        return plcmon::bench::Memoria(argc > 2 ? std::atoi(argv[2]) : 60, false);
    }
    if (modo == "cpu") {
        return plcmon::bench::Cpu(argc > 2 ? std::uint32_t(std::atoi(argv[2])) : 120);
    }
    std::fprintf(stderr,
                 "usage: bench_diagnostico memoria [MINUTES] | memoria-cerrada [MINUTES] | cpu [SECONDS]\n");
    return 2;
}
