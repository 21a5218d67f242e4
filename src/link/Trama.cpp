#include "link/Trama.h"

namespace plcmon::link {

namespace {

// "@", unit, header, end code, FCS, "*": a reply with no data.
constexpr std::size_t kRespuestaMinima = 10;
// "@00RR", begin word and word count: the frame of a read, without FCS.
constexpr std::size_t kLecturaTexto = 13;

// Hexadecimal digits a good reply to the read `peticion` carries, or -1
// when `peticion` is no read with a decimal word count.
int DigitosLectura(std::string_view peticion) {
    if (peticion.size() < kLecturaTexto || peticion[0] != '@' || peticion.substr(3, 2) != "RR") {
        return -1;
    }
    int palabras = 0;
    for (char c : peticion.substr(9, 4)) {
        if (c < '0' || c > '9') {
            return -1;
        }
        palabras = palabras * 10 + (c - '0');
    }
    return 4 * palabras;
}

// The shape every reply has, whatever its command: "@" first, at least a unit,
// a header and an end code, then the FCS of what comes before it and "*".
DefectoRespuesta DefectoForma(std::string_view respuesta) {
    if (respuesta.empty() || respuesta[0] != '@') {
        return respuesta.empty() ? DefectoRespuesta::Incompleta : DefectoRespuesta::MalFormada;
    }
    if (respuesta.size() < kRespuestaMinima || respuesta.back() != '*') {
        return DefectoRespuesta::Incompleta;
    }
    const std::size_t fin = respuesta.size() - 3; // where the FCS digits start
    const int alto = DigitoHex(respuesta[fin]), bajo = DigitoHex(respuesta[fin + 1]);
    if (alto < 0 || bajo < 0 || Fcs(respuesta.substr(0, fin)) != alto * 16 + bajo) {
        return DefectoRespuesta::Fcs;
    }
    return DefectoRespuesta::Ninguno;
}

} // namespace

int DigitoHex(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

std::uint8_t Fcs(std::string_view texto) {
    std::uint8_t fcs = 0;
    for (char c : texto) {
        fcs ^= static_cast<std::uint8_t>(c);
    }
    return fcs;
}

std::string FormarTrama(std::string_view texto) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const std::uint8_t fcs = Fcs(texto);
    std::string trama(texto);
    trama += kHex[fcs >> 4];
    trama += kHex[fcs & 0x0F];
    trama += "*\r";
    return trama;
}

DefectoRespuesta ExaminarRespuesta(std::string_view trama, std::string_view respuesta) {
    std::string_view peticion = trama;
    if (!peticion.empty() && peticion.back() == '\r') {
        peticion.remove_suffix(1);
    }
    // A command whose only argument is "00" reads exactly like its own good
    // reply with no data ("@00SC0050*" both ways): that one cannot be told
    // from an echo and is taken as the reply.
    const bool pareceRespuesta = peticion.size() == kRespuestaMinima && peticion.substr(5, 2) == "00";
    if (respuesta == peticion && !pareceRespuesta) {
        return DefectoRespuesta::Eco;
    }
    if (const DefectoRespuesta forma = DefectoForma(respuesta); forma != DefectoRespuesta::Ninguno) {
        return forma;
    }
    if (peticion.size() >= 5 && peticion[0] == '@' && respuesta.substr(1, 4) != peticion.substr(1, 4)) {
        return DefectoRespuesta::OtraOrden;
    }
    if (CodigoFin(respuesta) != "00") {
        return DefectoRespuesta::CodigoFin;
    }
    if (const int digitos = DigitosLectura(peticion); digitos >= 0) {
        const std::size_t datos = respuesta.size() - kRespuestaMinima;
        if (datos < static_cast<std::size_t>(digitos)) {
            return DefectoRespuesta::Incompleta;
        }
        if (datos > static_cast<std::size_t>(digitos)) {
            return DefectoRespuesta::OtraOrden; // a read of more words
        }
    }
    return DefectoRespuesta::Ninguno;
}

bool BienFormada(std::string_view respuesta) {
    return DefectoForma(respuesta) == DefectoRespuesta::Ninguno;
}

bool EcoComoRechazo(std::string_view respuesta) {
    return respuesta.size() == kRespuestaMinima && BienFormada(respuesta) && CodigoFin(respuesta) != "00";
}

} // namespace plcmon::link
