#include "publicacion/Configuracion.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include <unistd.h>

namespace plcmon::publicacion {
namespace {

struct CasoUrl {
    const char* url;
    bool valida;
    const char* host = "";
    int puerto = 0;
    bool tls = false;
    const char* usuario = "";
    const char* estacion = "";
    const char* grupo = "";
};

const CasoUrl kCasos[] = {
    {"mqtt://broker/st1", true, "broker", 1883, false, "", "st1"},
    {"mqtts://broker/st1", true, "broker", 8883, true, "", "st1"},
    {"mqtt://10.0.0.5:1884/Puesto_3-b", true, "10.0.0.5", 1884, false, "", "Puesto_3-b"},
    {"mqtts://alumno@aula.local:9000/st2", true, "aula.local", 9000, true, "alumno", "st2"},
    {"mqtt://[::1]:1999/st", true, "::1", 1999, false, "", "st"},
    {"mqtt://[fe80::1]/st", true, "fe80::1", 1883, false, "", "st"},
    {"mqtt://h:65535/s", true, "h", 65535, false, "", "s"},
    // a password never rides in the URL
    {"mqtt://alumno:secreto@broker/st1", false},
    {"mqtt://:secreto@broker/st1", false},
    {"mqtt://@broker/st1", false},
    // the station is a plain name
    {"mqtt://broker/", false},
    {"mqtt://broker", false},
    {"mqtt://broker/st 1", false},
    // one group level before it, a name of the same kind
    {"mqtt://broker/st/1", true, "broker", 1883, false, "", "1", "st"},
    {"mqtts://alumno@aula.local/aula2/st1", true, "aula.local", 8883, true, "alumno", "st1", "aula2"},
    {"mqtt://broker/aula2/", false},
    {"mqtt://broker//st1", false},
    {"mqtt://broker/a/b/c", false},
    {"mqtt://broker/aula 2/st1", false},
    {"mqtt://broker/aula+/st1", false},
    {"mqtt://broker/st+", false},
    {"mqtt://broker/st#", false},
    {"mqtt://broker/est\xC3\xA1", false},
    {"mqtt://broker/../x", false},
    {"mqtt://broker/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false}, // 65
    // scheme, host and port
    {"http://broker/st1", false},
    {"MQTT://broker/st1", true, "broker", 1883, false, "", "st1"}, // a scheme is case-blind
    {"broker/st1", false},
    {"mqtt:///st1", false},
    {"mqtt://broker:/st1", false},
    {"mqtt://broker:0/st1", false},
    {"mqtt://broker:65536/st1", false},
    {"mqtt://broker:99999999999/st1", false},
    {"mqtt://broker:12a/st1", false},
    {"mqtt://[::1/st1", false},
    {"mqtt://[::1]x/st1", false},
    {"mqtt://bro ker/st1", false},
};

TEST(UrlPublicacion, TablaDeCasos) {
    for (const CasoUrl& c : kCasos) {
        SCOPED_TRACE(c.url);
        if (!c.valida) {
            EXPECT_THROW(AnalizarUrlPublicacion(c.url), EConfigPublicacion);
            continue;
        }
        const TConfigPublicacion r = AnalizarUrlPublicacion(c.url);
        EXPECT_EQ(r.host, c.host);
        EXPECT_EQ(r.puerto, c.puerto);
        EXPECT_EQ(r.tls, c.tls);
        EXPECT_EQ(r.usuario, c.usuario);
        EXPECT_EQ(r.estacion, c.estacion);
        EXPECT_EQ(r.grupo, c.grupo);
        EXPECT_EQ(RutaEstacion(r), std::string(*c.grupo ? std::string(c.grupo) + "/" : "") + c.estacion);
        EXPECT_TRUE(r.contrasena.empty());
    }
}

TEST(UrlPublicacion, ElErrorDeUnaContrasenaNoLaRepite) {
    try {
        AnalizarUrlPublicacion("mqtt://alumno:Secreto99@broker/st1");
        FAIL() << "accepted a password in the URL";
    } catch (const EConfigPublicacion& e) {
        EXPECT_EQ(std::string(e.what()).find("Secreto99"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("PLCMON_MQTT_PASSWORD"), std::string::npos) << e.what();
    }
}

// Where a client connects, as messages name it: an IPv6 host in brackets,
// so the port stays apart; no user.
TEST(UrlBroker, DestinoParaLosMensajes) {
    EXPECT_EQ(DestinoBroker(AnalizarUrlBroker("mqtt://profe@aula.local")), "mqtt://aula.local:1883");
    EXPECT_EQ(DestinoBroker(AnalizarUrlBroker("mqtts://[::1]:8883")), "mqtts://[::1]:8883");
}

TEST(UrlBroker, SinEstacion) {
    const struct {
        const char* url;
        std::optional<int> puerto; // none: refused
    } casos[] = {
        {"mqtt://127.0.0.1", 1883},        {"mqtt://127.0.0.1:1900/", 1900},  {"mqtts://aula", 8883},
        {"mqtt://aula/st1", std::nullopt}, {"mqtt://u:p@aula", std::nullopt},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.url);
        if (!c.puerto) {
            EXPECT_THROW(AnalizarUrlBroker(c.url), EConfigPublicacion);
        } else {
            const TConfigPublicacion r = AnalizarUrlBroker(c.url);
            EXPECT_EQ(r.puerto, *c.puerto);
            EXPECT_TRUE(r.estacion.empty());
        }
    }
}

class Contrasena : public ::testing::Test {
  protected:
    void SetUp() override { ::unsetenv(kVariableContrasena); }
    void TearDown() override { ::unsetenv(kVariableContrasena); }
    // A new password file in the fixture's folder, which goes with all of
    // them at the end of the test.
    std::string Archivo(const std::string& contenido) {
        const std::string archivo = m_carpeta / ("pw-" + std::to_string(++m_archivos));
        std::ofstream(archivo, std::ios::binary) << contenido;
        return archivo;
    }
    testsupport::TempDir m_carpeta{"plcmon-pw"};
    int m_archivos = 0;
};

TEST_F(Contrasena, DelEntorno) {
    ::setenv(kVariableContrasena, "del entorno", 1);
    TConfigPublicacion c;
    CargarContrasena(c, "");
    EXPECT_EQ(c.contrasena, "del entorno");
}

TEST_F(Contrasena, ElArchivoGanaAlEntornoYSoloSuPrimeraLinea) {
    ::setenv(kVariableContrasena, "del entorno", 1);
    const struct {
        const char* contenido;
        const char* esperada;
    } casos[] = {{"clave\n", "clave"},
                 {"clave\r\n", "clave"},
                 {"clave", "clave"},
                 {"con espacio \nresto\n", "con espacio "},
                 {"", ""}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.contenido);
        TConfigPublicacion cfg;
        CargarContrasena(cfg, Archivo(c.contenido));
        EXPECT_EQ(cfg.contrasena, c.esperada);
    }
}

TEST_F(Contrasena, NingunaFuente) {
    TConfigPublicacion c;
    CargarContrasena(c, "");
    EXPECT_TRUE(c.contrasena.empty());
}

TEST_F(Contrasena, ArchivoIlegibleEsUnError) {
    TConfigPublicacion c;
    EXPECT_THROW(CargarContrasena(c, "/nonexistent/plcmon-pw"), EConfigPublicacion);
}

} // namespace
} // namespace plcmon::publicacion
