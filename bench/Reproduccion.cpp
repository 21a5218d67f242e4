// Replaying big and hostile files: time and peak memory.
//   bench_reproduccion [MB]
//       a valid recording of about MB megabytes (400) of 20 ms polls: the
//       check before the window opens, then the whole replay (time
//       compressed, a second of the recording a step); a 2 GiB sparse file
//       and a file of one 64 MiB word, both refused
// Peak memory is the process's resident high-water mark above what it held
// before each step (reset through /proc/self/clear_refs).
#include "Medidas.h"

#include "diagnostico/Reproduccion.h"
#include "platform/Exception.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace plcmon::bench {
namespace {

void ReiniciarPico() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The peak above the resident size at its start, in MB, and the seconds `f` took.
template <typename F> std::pair<double, double> Medir(F&& f) {
    ReiniciarPico();
    const long antes = RssKb();
    const std::int64_t t0 = MonotonicNs();
    f();
    const double s = double(MonotonicNs() - t0) / 1e9;
    return {double(EstadoKb("VmHWM:") - antes) / 1024.0, s};
}

} // namespace
} // namespace plcmon::bench

int main(int argc, char** argv) {
    using namespace plcmon;
    using namespace plcmon::bench;
    namespace fs = std::filesystem;
    const double mb = argc > 1 ? std::atof(argv[1]) : 400;
    const fs::path dir = fs::temp_directory_path() / ("plcmon-bench-repro-" + std::to_string(::getpid()));
    fs::create_directories(dir);

    // A valid recording, written in pieces.
    const fs::path valida = dir / "valida.vcd";
    std::uint64_t ms = 0;
    {
        std::ofstream f(valida, std::ios::binary);
        f << "$timescale 1 ms $end\n$var wire 1 ! EntradaMarcha $end\n$var wire 1 \" SalidaCinta $end\n"
             "$var wire 1 # SondeoCorrecto $end\n$enddefinitions $end\n#0\n$dumpvars\n0!\n0\"\n1#\n$end\n";
        std::string bloque;
        std::uint64_t escritos = 0;
        for (std::uint64_t i = 1; escritos < std::uint64_t(mb * 1024 * 1024); ++i) {
            ms = 20 * i;
            bloque += '#' + std::to_string(ms) + '\n' + (i % 2 ? "1!\n" : "0!\n");
            if (i % 7 == 0) {
                bloque += i % 14 ? "1\"\n" : "0\"\n";
            }
            if (bloque.size() > (1 << 20)) {
                f << bloque;
                escritos += bloque.size();
                bloque.clear();
            }
        }
        f << bloque << '#' << ms + 5 << '\n';
    }
    const double tamano = double(fs::file_size(valida)) / (1024 * 1024);
    Resultado("repro.archivo_mb", tamano);

    std::optional<diagnostico::TFuenteReproduccion> fuente;
    const auto [picoComprobar, sComprobar] =
        Medir([&] { fuente.emplace(diagnostico::TFuenteReproduccion::DeArchivo(valida.string())); });
    Resultado("repro.comprobar_s", sComprobar);
    Resultado("repro.comprobar_mb_s", tamano / sComprobar);
    Resultado("repro.comprobar_pico_mb", picoComprobar);

    std::uint64_t marchas = 0;
    const auto [picoReproducir, sReproducir] = Medir([&] {
        diagnostico::TReproductor r(std::move(*fuente), 0);
        for (std::uint32_t t = 0;; t += 1000) {
            const diagnostico::TPaso paso = r.Paso(t);
            marchas += paso.estado.imagen.EntradaMarcha;
            if (paso.fin) {
                break;
            }
        }
    });
    Resultado("repro.reproducir_s", sReproducir);
    Resultado("repro.reproducir_pico_mb", picoReproducir);
    std::fprintf(stderr, "%llu steps with Marcha on\n", static_cast<unsigned long long>(marchas));
    fs::remove(valida);

    auto rechazo = [&](const fs::path& ruta, const char* clave) {
        const auto [pico, s] = Medir([&] {
            try {
                diagnostico::TFuenteReproduccion::DeArchivo(ruta.string());
                std::fprintf(stderr, "%s: read\n", ruta.c_str());
            } catch (const Exception& e) {
                std::fprintf(stderr, "%s\n", e.what());
            }
        });
        Resultado(std::string("repro.") + clave + "_s", s);
        Resultado(std::string("repro.") + clave + "_pico_mb", pico);
    };
    const fs::path disperso = dir / "disperso.vcd";
    std::ofstream(disperso, std::ios::binary).close();
    fs::resize_file(disperso, std::uint64_t(2) << 30);
    rechazo(disperso, "disperso");
    fs::remove(disperso);

    const fs::path palabra = dir / "palabra.vcd";
    {
        std::ofstream f(palabra, std::ios::binary);
        f << "$var wire 1 ! EntradaMarcha $end\n$enddefinitions $end\n#0\n1";
        const std::string x(1 << 20, 'x');
        for (int i = 0; i < 64; ++i) {
            f << x;
        }
        f << "\n";
    }
    rechazo(palabra, "palabra");
    fs::remove_all(dir);
    return 0;
}
