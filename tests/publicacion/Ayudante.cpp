// A process that publishes one station and polls a fake line 50 times a
// second until it is killed: the tests kill it with SIGKILL to see the will.
// Usage: publicacion_ayudante URL
#include "publicacion/Publicador.h"

#include <chrono>
#include <cstdio>
#include <thread>

using namespace plcmon;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s URL\n", argv[0]);
        return 2;
    }
    publicacion::TConfigPublicacion config = publicacion::AnalizarUrlPublicacion(argv[1]);
    publicacion::CargarContrasena(config, "");
    publicacion::TTiemposPublicador tiempos;
    tiempos.pausaInicial = std::chrono::milliseconds(100);
    publicacion::TPublicador p(
        config, "test", [](const std::string& m) { std::fprintf(stderr, "%s\n", m.c_str()); }, tiempos);
    link::AjustesLinea linea;
    linea.puerto = "COM2";
    p.Conexion(0, true, linea);
    bool avisado = false;
    for (std::uint32_t i = 0;; ++i) {
        link::TImagenES img;
        img.SalidaCinta = (i / 25) % 2 != 0;
        p.FinSondeo(i * 20, link::SondeoCorrecto(img));
        if (!avisado && p.Conectado()) {
            std::printf("conectado\n");
            std::fflush(stdout);
            avisado = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
