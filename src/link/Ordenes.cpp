/*
 * Sends the fixed PLC commands of TEnlace and decodes the two replies of a poll into a TImagenES.
 * One table, BitsES, says which character and mask feed each field, and Decodificar walks it once
 * per reply. A poll finishes the input exchange and its decoding before it asks for the outputs,
 * and any failure leaves as an exception.
 */
#include "link/Ordenes.h"

#include "link/Enlace.h"
#include "link/Trama.h"
#include "platform/Exception.h"

#include <cstdint>
#include <string>

namespace plcmon::link {

namespace {

// Replies are Windows-1252 bytes; messages are UTF-8.
std::string Utf8De1252(char c) {
    static constexpr std::uint16_t k80a9F[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
        return std::string(1, c);
    }
    // Only 0x80-0x9F need the table; from 0xA0 up the byte is its own code point. So 0xE9 becomes
    // C3 A9, and 0x80 becomes 0x20AC, written as E2 82 AC.
    const unsigned u = b < 0xA0 ? k80a9F[b - 0x80] : b;
    std::string out;
    if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
    } else {
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    }
    out += static_cast<char>(0x80 | (u & 0x3F));
    return out;
}

void ComprobarLongitud(std::string_view respuesta) {
    // Tested before any field is set; it also keeps the index of character 11, which is 10, inside
    // the reply.
    if (respuesta.size() < kLongitudMinima) {
        throw Exception("Respuesta incompleta",
                        std::to_string(respuesta.size()) + " characters: \"" + Visible(respuesta) + "\"");
    }
}

// Sets the fields of one reply in table order; a character is converted when
// its first field comes, so a bad character 10 leaves character 11's fields set.
void Decodificar(std::string_view respuesta, TImagenES& imagen, bool salida) {
    ComprobarLongitud(respuesta);
    // No table row has character 0, so the first matching row converts its digit.
    int caracter = 0, valor = 0;
    for (const TBitES& b : BitsES()) {
        if (b.salida != salida) {
            continue;
        }
        if (b.caracter != caracter) {
            caracter = b.caracter;
            valor = ValorHex(respuesta[static_cast<std::size_t>(caracter - 1)]);
        }
        // With "5" as character 11 of the input reply, masks 1 and 4 set EntradaMarcha and
        // EntradaA0, while 2 and 8 clear EntradaParo and EntradaA1.
        imagen.*b.campo = (valor & b.mascara) != 0;
    }
}

} // namespace

// Row order matters: it decides which fields are already set when a bad digit throws. A row's
// character must lie between 1 and kLongitudMinima, the only length that is checked.
const std::array<TBitES, 13>& BitsES() {
    static constexpr std::array<TBitES, 13> kBits = {{
        {"EntradaMarcha", &TImagenES::EntradaMarcha, false, 11, 1},
        {"EntradaParo", &TImagenES::EntradaParo, false, 11, 2},
        {"EntradaA0", &TImagenES::EntradaA0, false, 11, 4},
        {"EntradaA1", &TImagenES::EntradaA1, false, 11, 8},
        {"EntradaB0", &TImagenES::EntradaB0, false, 10, 1},
        {"EntradaB1", &TImagenES::EntradaB1, false, 10, 2},
        {"EntradaFinalCarrera", &TImagenES::EntradaFinalCarrera, false, 10, 4},
        {"SalidaCilindroSale", &TImagenES::SalidaCilindroSale, true, 11, 1},
        {"SalidaCilindroEntra", &TImagenES::SalidaCilindroEntra, true, 11, 2},
        {"SalidaGiroIzquierda", &TImagenES::SalidaGiroIzquierda, true, 11, 4},
        {"SalidaGiroDerecha", &TImagenES::SalidaGiroDerecha, true, 11, 8},
        {"SalidaCinta", &TImagenES::SalidaCinta, true, 10, 1},
        {"SalidaVenturi", &TImagenES::SalidaVenturi, true, 10, 2},
    }};
    return kBits;
}

int ValorHex(char c) {
    if (const int v = DigitoHex(c); v >= 0) {
        return v;
    }
    // For "G" the message reads "'$G' is not a valid integer value".
    throw EConvertError("'$" + Utf8De1252(c) + "' is not a valid integer value");
}

void DecodificarEntradas(std::string_view respuesta, TImagenES& imagen) {
    Decodificar(respuesta, imagen, false);
}

void DecodificarSalidas(std::string_view respuesta, TImagenES& imagen) {
    Decodificar(respuesta, imagen, true);
}

void TEnlace::Inicializa() {
    // Skips FormarTrama because the text already ends in its own carriage return.
    Escribir(std::string(kInicializa));
}

void TEnlace::ModoProgram() {
    // The reply text is not looked at; only an exception tells the caller of a failure.
    EnviarOrden(FormarTrama(kModoProgram));
}

void TEnlace::ModoMonitor() {
    EnviarOrden(FormarTrama(kModoMonitor));
}

// Run mode reads no reply; the next exchange drains it before its own request.
void TEnlace::ModoRun() {
    Escribir(FormarTrama(kModoRun));
    DeberUltima();
}

void TEnlace::LeerEntradasSalidas(TImagenES& imagen) {
    // If the output read fails after this, the new inputs stay in the image beside the outputs it
    // had before.
    DecodificarEntradas(EnviarOrden(FormarTrama(kLeerEntradas)), imagen);
    DecodificarSalidas(EnviarOrden(FormarTrama(kLeerSalidas)), imagen);
}

} // namespace plcmon::link
