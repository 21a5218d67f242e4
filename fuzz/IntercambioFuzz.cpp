// LeerRespuesta and EnviarOrden over the fake driver, the fuzz input being
// the PLC's bytes. The first byte picks the faults: a pending quit, a read
// error, a hang-up, and how the bytes trickle in (late replies too). Only
// plcmon's failures may come out; a reply is at most 48 characters and
// holds no carriage return; what EnviarOrden gives passes the reply checks;
// no exchange waits longer than its drain and per-character time-outs allow.
#include "link/Enlace.h"
#include "link/Trama.h"
#include "platform/Exception.h"
#include "support/FakeDriver.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

namespace {

void Exigir(bool condicion) {
    if (!condicion) {
        std::abort();
    }
}

const std::set<std::string>& Permitidos() {
    static const std::set<std::string> mensajes{"Timeout",
                                                "Error de lectura",
                                                "Error de escritura",
                                                "Eco de la orden",
                                                "Respuesta mal formada",
                                                "Respuesta incompleta",
                                                "Respuesta con FCS erróneo",
                                                "Respuesta a otra orden"};
    return mensajes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace plcmon;
    if (size == 0) {
        return 0;
    }
    const std::uint8_t bits = data[0];
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    testsupport::FakeDriver driver;
    serial::TSyncCom com(nullptr, driver);
    link::TEnlace enlace(com);
    com.Abrir();

    // The peer answers every frame with the input, in pieces: the piece
    // length and the gap before each come from the first byte, so gaps
    // beyond 300 ms (a time-out) happen too.
    const std::size_t trozo = 1 + (bits >> 5);            // 1..8 bytes
    const std::uint32_t hueco = ((bits >> 2) & 0x7) * 60; // 0..420 ms
    auto programar = [&] {
        std::uint32_t cuando = 0;
        for (std::size_t i = 0; i < bytes.size(); i += trozo) {
            driver.Deliver(bytes.substr(i, trozo), cuando);
            cuando += hueco;
        }
    };

    for (int vuelta = 0; vuelta < 3; ++vuelta) {
        if (vuelta == 1 && (bits & 1) != 0) {
            driver.SetReadError(-1);
        }
        if (vuelta == 2 && (bits & 2) != 0) {
            driver.SetQuit(true);
        }
        if (vuelta == 2 && (bits & 0x80) != 0 && (bits & 1) == 0) {
            driver.HangUp();
        }
        const std::uint32_t inicio = driver.Now();
        try {
            std::string respuesta;
            if (vuelta == 0) {
                programar();
                respuesta = enlace.LeerRespuesta();
            } else {
                driver.OnWrite(link::FormarTrama("@00RR00000001"), bytes, hueco, 1);
                respuesta = enlace.EnviarOrden(link::FormarTrama("@00RR00000001"));
            }
            Exigir(respuesta.size() <= 48);
            Exigir(respuesta.find('\r') == std::string::npos);
            if (vuelta > 0) {
                Exigir(link::ExaminarRespuesta(link::FormarTrama("@00RR00000001"), respuesta) ==
                       link::DefectoRespuesta::Ninguno);
            }
        } catch (const Exception& e) {
            Exigir(Permitidos().count(e.Message()) == 1 ||
                   e.Message().starts_with("El autómata respondió con el código de fin ") ||
                   e.Message().starts_with("Eco de la orden"));
        }
        // The check of the step when something is owed (its frame, stale
        // replies up to its bound, then one more of 48 characters each
        // within 300 ms), then the exchange's frame and 48 characters.
        const std::uint32_t comprobacion = com.LimiteEscritura(17) + com.LimiteEscritura(96) + 48u * 300u;
        Exigir(driver.Now() - inicio <= comprobacion + com.LimiteEscritura(17) + 48u * 300u + 300u);
        Exigir(enlace.RespuestasDebidas() >= 0 && enlace.RespuestasDebidas() <= 3);
        Exigir(com.Conectado());
    }
    com.Cerrar();
    return 0;
}
