// Whether a menu command went out, told from its own job: a command whose
// check of the line failed was not sent; one whose own frame could not be
// written after a good check was, as far as the line is concerned, tried,
// and its failure says so by itself.
#include "LinkFixture.h"
#include "link/HiloEnlace.h"
#include "support/Casos.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plcmon::link {
namespace {

// The fake driver, refusing to write one frame.
class RehusaTrama : public testsupport::FakeDriver {
  public:
    std::string rehusada;
    int WriteComm(int id, const char* data, int count) override {
        if (!rehusada.empty() && std::string(data, static_cast<std::size_t>(count)) == rehusada) {
            return -1;
        }
        return FakeDriver::WriteComm(id, data, count);
    }
};

class Fallos : public IEventos {
  public:
    void Registrar(const RegistroTraza&) override {}
    void Fallo(std::uint32_t, const std::string& mensaje, const std::string& detalle) override {
        textos.push_back(mensaje + " (" + detalle + ")");
    }
    std::vector<std::string> textos;
};

TEST(OrdenNoEnviada, IsToldFromTheJobsOwnOutcome) {
    const std::string monitor = FormarTrama(kModoMonitor);
    struct Caso {
        const char* nombre;
        bool debe; // the line owes a reply: the command checks the step first
        bool respondeComprobacion;
        bool rehusaPropia; // its own frame cannot be written
        std::string fallo; // the command's failure, "" none
        std::vector<std::string> avisos;
    };
    const Caso casos[] = {
        {"a good check, then its own write fails", true, true, true, "Error de escritura", {}},
        {"the check fails",
         true,
         false,
         false,
         "Timeout",
         {"Orden no enviada: Modo Monitor (COM1: antes falló la sincronización de la línea: Timeout)"}},
        {"a good check and a good command", true, true, false, "", {}},
        {"no check, its own write fails", false, true, true, "Error de escritura", {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        RehusaTrama driver;
        serial::TSyncCom com{nullptr, driver};
        com.Abrir();
        Fallos fallos;
        TEnlace enlace{com, &fallos};
        if (c.respondeComprobacion) {
            driver.OnWrite(kSincronizacion, testsupport::RespuestaEjemplo(kSincronizacion));
        }
        driver.OnWrite(monitor, testsupport::RespuestaEjemplo(monitor));
        if (c.rehusaPropia) {
            driver.rehusada = monitor;
        }
        if (c.debe) {
            enlace.SuponerDesfase();
        }
        std::vector<TResultado> resultados;
        THiloEnlace hilo{enlace, [&](const TResultado& r) { resultados.push_back(r); },
                         THiloEnlace::Modo::EnLinea};
        hilo.Pedir(Trabajo::ModoMonitor);
        ASSERT_EQ(resultados.size(), 1u);
        EXPECT_EQ(MensajeDe(resultados[0].fallo), c.fallo);
        EXPECT_EQ(fallos.textos, c.avisos);
        const bool escrita = driver.Written().find(monitor) != std::string::npos;
        EXPECT_EQ(escrita, !c.rehusaPropia && c.respondeComprobacion);
    }
}

} // namespace
} // namespace plcmon::link
