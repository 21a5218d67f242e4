// The I/O poll over a real pseudo-terminal against a PLC that misbehaves in
// every way we know of. Each row: what the poll gives, then that the port is
// still open, a good poll works, and Cerrar / Abrir work again.
#include "link/Enlace.h"
#include "link/Eventos.h"
#include "link/Trama.h"
#include "platform/Exception.h"
#include "platform/QuitRequest.h"
#include "platform/TtyDriver.h"
#include "support/Casos.h"
#include "support/Respondedor.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace plcmon::reliability {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using Steady = std::chrono::steady_clock;
using testsupport::Accion;
using testsupport::Guion;
using testsupport::Respondedor;
using testsupport::RespuestaBuena;

// Replies to the input read with `entrada`, to the output read as the
// worked example does.
Guion Entrada(std::string entrada) {
    return [entrada](const std::string& peticion) {
        if (peticion.starts_with("@00RR0000")) {
            return Accion{entrada};
        }
        return RespuestaBuena(peticion);
    };
}

struct Resultado {
    std::string mensaje; // "" when the poll succeeded
    bool conversion = false;
    std::chrono::milliseconds duracion{0};
};

struct Recorder : link::IEventos {
    void Registrar(const link::RegistroTraza& r) override { registros.push_back(r); }
    std::vector<link::RegistroTraza> registros;
};

class Sondeo {
  public:
    explicit Sondeo(const std::string& enlace) {
        platform::QuitRequest::Instance().ResetForTests();
        m_driver.SetPortPath("COM2", enlace);
        m_com.SetPuerto(serial::pcCOM2);
        m_com.SetBitsDatos(7);
        m_com.SetBitsStop(2);
        m_com.SetParidad(serial::pcPar);
    }
    Resultado Sondear(link::TImagenES& imagen) {
        Resultado r;
        const auto t0 = Steady::now();
        try {
            m_enlace.LeerEntradasSalidas(imagen);
        } catch (const EConvertError& e) {
            r.mensaje = e.Message();
            r.conversion = true;
        } catch (const Exception& e) {
            r.mensaje = e.Message();
        }
        r.duracion = std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - t0);
        return r;
    }
    serial::TSyncCom& Com() { return m_com; }
    platform::TtyDriver& Driver() { return m_driver; }
    Recorder& Traza() { return m_traza; }

  private:
    platform::TtyDriver m_driver;
    serial::TSyncCom m_com{nullptr, m_driver};
    Recorder m_traza;
    link::TEnlace m_enlace{m_com, &m_traza};
};

struct Fila {
    const char* nombre;
    Guion guion;
    std::string mensaje; // expected; "" for a poll that succeeds
    bool conversion = false;
    std::optional<link::TImagenES> imagen = {}; // expected when it succeeds
    bool cuelga = false;                        // the far end goes away: a new one comes at the same path
    bool inunda = false;                        // a flood, whose reads stop at 48 characters
};

std::string Bytes(std::initializer_list<int> codigos) {
    std::string s;
    for (int c : codigos) {
        s += static_cast<char>(c);
    }
    return s;
}

// `texto` with its FCS and "*", as the PLC frames a reply.
std::string ConFcs(const std::string& texto) {
    std::string r = link::FormarTrama(texto);
    r.pop_back();
    return r;
}

std::vector<Fila> Filas() {
    return {
        {"silence", [](const std::string&) { return Accion{}; }, "Timeout"},
        {"garbage with a carriage return", Entrada("\x13Zq#&~!?^+=_%$\r"), "Respuesta mal formada"},
        {"short garbage", Entrada("zz\x7f\r"), "Respuesta mal formada"},
        {"reply cut midway", Entrada("@00RR008"), "Timeout"},
        // Each read takes the flood's first 48 characters and stops there.
        {"1 MiB without a carriage return",
         [](const std::string& p) {
             return p.starts_with("@00RR0000") ? Accion{{}, std::size_t{1} << 20} : RespuestaBuena(p);
         },
         "Respuesta mal formada", false, std::nullopt, false, true},
        {"non-hexadecimal digit 11", Entrada(ConFcs("@00RR00802G") + "\r"),
         "'$G' is not a valid integer value", true},
        {"non-hexadecimal digit 10", Entrada(ConFcs("@00RR0080x5") + "\r"),
         "'$x' is not a valid integer value", true},
        {"error reply", Entrada("@00RR1342*\r"), "El autómata respondió con el código de fin 13"},
        {"wrong FCS", Entrada("@00RR0080254E*\r"), "Respuesta con FCS erróneo"},
        {"another unit number", Entrada("@07RR00802548*\r"), "Respuesta a otra orden"},
        {"another command's reply", Entrada("@00SC0050*\r"), "Respuesta a otra orden"},
        {"the request's echo", [](const std::string& p) { return Accion{p}; }, "Eco de la orden"},
        {"the request's echo, then the reply",
         [](const std::string& p) {
             Accion a = RespuestaBuena(p);
             a.enviar = p + a.enviar;
             return a;
         },
         "Eco de la orden"},
        {"NUL and 0xFF where nothing is decoded",
         Entrada(ConFcs(Bytes({'@', '0', '0', 'R', 'R', '0', '0', 0xFF, 0, '2', '5'})) + "\r"), "", false,
         testsupport::ImagenEjemplo()},
        {"0xFF as digit 11",
         Entrada(ConFcs(Bytes({'@', '0', '0', 'R', 'R', '0', '0', '8', '0', '2', 0xFF})) + "\r"),
         "'$\xC3\xBF' is not a valid integer value", true},
        {"NUL as the whole reply", Entrada(std::string(60, '\0')), "Respuesta mal formada"},
        {"the far end closes in the middle of a reply",
         [](const std::string& p) {
             return p.starts_with("@00RR0000") ? Accion{"@00RR00", 0, true} : RespuestaBuena(p);
         },
         "Error de lectura", false, std::nullopt, true},
    };
}

class TablaFallos : public ::testing::TestWithParam<std::size_t> {
  protected:
    void SetUp() override {
        std::string plantilla = plcmon::testsupport::TempRoot() + "/plcmon-reliability-XXXXXX";
        ASSERT_NE(::mkdtemp(plantilla.data()), nullptr);
        m_dir = plantilla;
        m_enlace = m_dir + "/plc";
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    std::string m_dir, m_enlace;
};

TEST_P(TablaFallos, ThePollSaysWhatHappenedAndTheLinkGoesOn) {
    const std::vector<Fila> filas = Filas();
    const Fila& fila = filas[GetParam()];
    SCOPED_TRACE(fila.nombre);

    auto plc = std::make_unique<Respondedor>(m_enlace, fila.guion);
    Sondeo sondeo(m_enlace);
    ASSERT_NO_THROW(sondeo.Com().Abrir());

    link::TImagenES imagen;
    const Resultado r = sondeo.Sondear(imagen);
    EXPECT_EQ(r.mensaje, fila.mensaje);
    EXPECT_EQ(r.conversion, fila.conversion);
    if (fila.imagen) {
        EXPECT_EQ(imagen, *fila.imagen);
    } else if (!fila.conversion) {
        EXPECT_EQ(imagen, link::TImagenES{}) << "a failed reply sets nothing";
    }
    // Two exchanges of at most 48 characters, each character within 300 ms:
    // whatever the PLC does, a poll ends well inside this.
    EXPECT_LT(r.duracion, 5s);
    EXPECT_TRUE(sondeo.Com().Conectado()); // a failed poll leaves the port open

    if (fila.cuelga) {
        // Gone: the port stays open, polls fail without waiting long...
        EXPECT_TRUE(sondeo.Driver().DeviceGone(0));
        const Resultado ausente = sondeo.Sondear(imagen);
        EXPECT_EQ(ausente.mensaje, "Error de escritura");
        EXPECT_LT(ausente.duracion, 2s);
        // ...until a PLC is there again at the same path.
        plc.reset();
        plc = std::make_unique<Respondedor>(m_enlace);
    } else {
        plc->SetGuion(RespuestaBuena);
    }
    // A flood goes on until its megabyte is through; the polls meanwhile
    // read 48 flood characters, which are no reply. The one under way when
    // it ends times out, or, when the flood ended while it drained the
    // line, gets its replies.
    for (int i = 0; i < 2000 && plc->Inundando(); ++i) {
        const Resultado durante = sondeo.Sondear(imagen);
        EXPECT_TRUE(durante.mensaje == "Respuesta mal formada" || durante.mensaje == "Timeout" ||
                    (durante.mensaje.empty() && !plc->Inundando()))
            << durante.mensaje;
        EXPECT_LT(durante.duracion, 5s);
    }
    EXPECT_FALSE(plc->Inundando());

    // Polling goes on by itself.
    imagen = {};
    EXPECT_EQ(sondeo.Sondear(imagen).mensaje, "");
    EXPECT_EQ(imagen, testsupport::ImagenEjemplo());

    // And the connection can be dropped and made again.
    sondeo.Com().Cerrar();
    EXPECT_FALSE(sondeo.Com().Conectado());
    ASSERT_NO_THROW(sondeo.Com().Abrir());
    imagen = {};
    EXPECT_EQ(sondeo.Sondear(imagen).mensaje, "");
    EXPECT_EQ(imagen, testsupport::ImagenEjemplo());

    if (fila.inunda) {
        // The flood: each read stopped at its 48th character.
        bool cortada = false;
        for (const link::RegistroTraza& reg : sondeo.Traza().registros) {
            if (reg.fin == link::FinRespuesta::Cortada) {
                cortada = true;
                EXPECT_EQ(reg.bytes.size(), 48u);
            }
        }
        EXPECT_TRUE(cortada);
    }
}

// A PLC that answers the first read 350 ms late, 50 ms after the poll has
// given up: that reply is read and thrown away, never taken for the input
// or output word of a later poll.
TEST_F(TablaFallos, ALateReplyIsNeverTakenForALaterOne) {
    std::atomic<bool> primera{true};
    auto plc = std::make_unique<Respondedor>(m_enlace, [&primera](const std::string& p) {
        if (p.starts_with("@00RR0000") && primera.exchange(false)) {
            Accion tarde{ConFcs("@00RR00007F") + "\r"}; // every input on: told apart from the example
            tarde.retraso = 350ms;
            return tarde;
        }
        return RespuestaBuena(p);
    });
    Sondeo sondeo(m_enlace);
    ASSERT_NO_THROW(sondeo.Com().Abrir());
    link::TImagenES imagen;
    EXPECT_EQ(sondeo.Sondear(imagen).mensaje, "Timeout");
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        imagen = {};
        EXPECT_EQ(sondeo.Sondear(imagen).mensaje, "");
        EXPECT_EQ(imagen, testsupport::ImagenEjemplo());
    }
    // The late reply is in the trace, thrown away, as old as its own frame
    // (350 ms), not as the check of the step written after its time-out.
    bool tardia = false;
    for (const link::RegistroTraza& r : sondeo.Traza().registros) {
        tardia = tardia || (r.bytes == ConFcs("@00RR00007F") && r.fin == link::FinRespuesta::Descartada &&
                            r.vuelta >= 340);
    }
    EXPECT_TRUE(tardia);
}

INSTANTIATE_TEST_SUITE_P(Filas, TablaFallos, ::testing::Range<std::size_t>(0, Filas().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& p) {
                             std::string nombre = Filas()[p.param].nombre;
                             for (char& c : nombre) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) {
                                     c = '_';
                                 }
                             }
                             return nombre;
                         });

} // namespace
} // namespace plcmon::reliability
