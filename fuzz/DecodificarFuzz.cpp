// The poll's reply decoding and the exchange's reply checks on arbitrary
// bytes: only plcmon's own failures may come out, and what comes out must
// agree with the bytes.
#include "link/Ordenes.h"
#include "link/Trama.h"
#include "platform/Exception.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

bool EsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Aborts instead of throwing, so no catch block below can swallow a failed condition, and it still
// works in builds where assert is compiled out.
void Exigir(bool condicion) {
    if (!condicion) {
        std::abort();
    }
}

// Valid only for characters EsHex accepts. The OR with 0x20 folds case: 'B' (0x42) becomes 'b'
// (0x62), giving 11.
int Digito(char c) {
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

} // namespace

// What the checks say about `respuesta` as the reply to `trama`, a frame
// of one of the two polled reads, agrees with the reply's own bytes.
void ComprobarExamen(std::string_view trama, std::string_view respuesta) {
    using plcmon::link::DefectoRespuesta;
    const std::string_view peticion = trama.substr(0, trama.size() - 1);
    // The defects have a precedence, and each early return below settles one, so a reply with
    // several faults must be reported by the first in this order: echo, start, length and end,
    // FCS, order, end code, data count.
    const DefectoRespuesta d = plcmon::link::ExaminarRespuesta(trama, respuesta);
    Exigir((d == DefectoRespuesta::Eco) == (respuesta == peticion));
    if (d == DefectoRespuesta::Eco) {
        return;
    }
    if (respuesta.empty() || respuesta[0] != '@') {
        Exigir(d == (respuesta.empty() ? DefectoRespuesta::Incompleta : DefectoRespuesta::MalFormada));
        return;
    }
    // Ten is '@', four header characters, two of end code, two of FCS and '*'. Past this point the
    // fixed offsets are in range and n - 10 cannot wrap.
    if (respuesta.size() < 10 || respuesta.back() != '*') {
        Exigir(d == DefectoRespuesta::Incompleta);
        return;
    }
    const std::size_t n = respuesta.size();
    // The sum covers everything before its two digits, '@' included. EsHex goes first so that
    // Digito sees only hex; "41" reads as 4 * 16 + 1 = 65.
    const bool fcs = EsHex(respuesta[n - 3]) && EsHex(respuesta[n - 2]) &&
                     plcmon::link::Fcs(respuesta.substr(0, n - 3)) ==
                         Digito(respuesta[n - 3]) * 16 + Digito(respuesta[n - 2]);
    Exigir((d == DefectoRespuesta::Fcs) == !fcs);
    if (!fcs) {
        return;
    }
    if (respuesta.substr(1, 4) != peticion.substr(1, 4)) {
        Exigir(d == DefectoRespuesta::OtraOrden);
        return;
    }
    Exigir((d == DefectoRespuesta::CodigoFin) == (respuesta.substr(5, 2) != "00"));
    if (d == DefectoRespuesta::CodigoFin) {
        return;
    }
    // A one-word read's reply carries exactly four data digits.
    const std::size_t datos = n - 10;
    // With 14 characters datos is 4 and there is no defect; 13 leaves 3, Incompleta; 18 leaves 8,
    // OtraOrden.
    Exigir(d == (datos < 4   ? DefectoRespuesta::Incompleta
                 : datos > 4 ? DefectoRespuesta::OtraOrden
                             : DefectoRespuesta::Ninguno));
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace plcmon;
    const std::string_view respuesta(reinterpret_cast<const char*>(data), size);

    static const std::string kEntradas = link::FormarTrama(link::kLeerEntradas);
    static const std::string kSalidas = link::FormarTrama(link::kLeerSalidas);
    ComprobarExamen(kEntradas, respuesta);
    ComprobarExamen(kSalidas, respuesta);

    // Every byte goes through ValorHex alone: it must return Digito's value for a hex digit and
    // throw EConvertError for anything else. Another exception type would escape and end the run.
    for (char c : respuesta) {
        try {
            const int v = link::ValorHex(c);
            Exigir(EsHex(c) && v == Digito(c));
        } catch (const EConvertError& e) {
            Exigir(!EsHex(c));
            Exigir(std::string_view(e.Message()).ends_with("' is not a valid integer value"));
        }
    }

    link::TImagenES entradas;
    try {
        link::DecodificarEntradas(respuesta, entradas);
        Exigir(size >= link::kLongitudMinima && EsHex(respuesta[9]) && EsHex(respuesta[10]));
        // Character 10 holds the low four bits and character 9 the next four: '9' at 10 means
        // EntradaMarcha and EntradaA1 on, '5' at 9 means EntradaB0 and EntradaFinalCarrera on.
        const int bajo = Digito(respuesta[10]), alto = Digito(respuesta[9]);
        Exigir(entradas.EntradaMarcha == ((bajo & 1) != 0) && entradas.EntradaA1 == ((bajo & 8) != 0));
        Exigir(entradas.EntradaB0 == ((alto & 1) != 0) && entradas.EntradaFinalCarrera == ((alto & 4) != 0));
    } catch (const EConvertError&) {
        Exigir(size >= link::kLongitudMinima && (!EsHex(respuesta[9]) || !EsHex(respuesta[10])));
    } catch (const Exception& e) {
        Exigir(size < link::kLongitudMinima && e.Message() == "Respuesta incompleta");
    }

    link::TImagenES salidas;
    try {
        link::DecodificarSalidas(respuesta, salidas);
        const int bajo = Digito(respuesta[10]), alto = Digito(respuesta[9]);
        Exigir(salidas.SalidaCilindroSale == ((bajo & 1) != 0) &&
               salidas.SalidaGiroDerecha == ((bajo & 8) != 0));
        // Here the upper digit's second bit counts: '3' at character 9 turns on both SalidaCinta
        // and SalidaVenturi, '2' only the latter.
        Exigir(salidas.SalidaCinta == ((alto & 1) != 0) && salidas.SalidaVenturi == ((alto & 2) != 0));
    } catch (const Exception&) {
        // The same rules as above; only plcmon's failures may leave.
    }
    return 0;
}
