#pragma once
// The fixed PLC commands (unit 00) and the decoding of the poll's replies.
#include "link/ImagenES.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace plcmon::link {

inline constexpr std::string_view kInicializa = "@**\r"; // sent as it stands, no FCS
inline constexpr std::string_view kModoProgram = "@00SC00";
inline constexpr std::string_view kModoMonitor = "@00SC02";
inline constexpr std::string_view kModoRun = "@00SC03";
inline constexpr std::string_view kLeerEntradas = "@00RR00000001"; // input word 000, one word
inline constexpr std::string_view kLeerSalidas = "@00RR01000001";  // output word 100, one word
// Input words 000 and 001, read only to bring the line in step: the reply
// is longer than any one-word read's, so a late one-word reply is never
// taken for it, nor it for a one-word read's. Its words are not used: a
// late reply to an earlier check looks the same.
inline constexpr std::string_view kSincronizar = "@00RR00000002";

// The shortest reply the poll decodes: characters 10 and 11 are used.
inline constexpr std::size_t kLongitudMinima = 11;

// The value of the text "$" followed by `c` under the run-time's text to
// integer conversion: 0-15 for a hexadecimal digit of either case, else
// EConvertError "'$c' is not a valid integer value".
int ValorHex(char c);

// One polled bit: the field it sets, the reply it comes from (false: the
// input read, true: the output read), the character (counted from 1 at the
// "@") and the mask within that hexadecimal digit.
struct TBitES {
    const char* nombre;
    bool TImagenES::*campo;
    bool salida;
    int caracter;
    int mascara;
};

// The thirteen bits in the order a poll decodes them: the input reply's
// character 11, then 10, then the output reply's character 11, then 10.
const std::array<TBitES, 13>& BitsES();

// Characters 11 and 10 (counted from 1 at the "@") of the reply to the input
// read, resp. the output read, into their fields, 11 first. A reply shorter
// than 11 characters raises "Respuesta incompleta" and sets nothing.
void DecodificarEntradas(std::string_view respuesta, TImagenES& imagen);
void DecodificarSalidas(std::string_view respuesta, TImagenES& imagen);

} // namespace plcmon::link
