#pragma once
// Host Link frames: command text, FCS as two upper-case hex digits, "*", CR.
#include <cstdint>
#include <string>
#include <string_view>

namespace plcmon::link {

// Exclusive-or of the character codes of `texto`, starting from 0.
std::uint8_t Fcs(std::string_view texto);

// 0-15 for a hexadecimal digit of either case, -1 for anything else.
int DigitoHex(char c);

// `texto` followed by its FCS, "*" and a carriage return.
std::string FormarTrama(std::string_view texto);

// What is wrong with a reply (as LeerRespuesta gives it, without its
// carriage return) to the frame `trama`. A reply of the PLC is "@", the
// two-digit unit, the two-letter header, the two-digit end code, the data,
// the FCS of everything before it and "*".
enum class DefectoRespuesta : std::uint8_t {
    Ninguno,    // a good reply to this frame, end code 00
    Eco,        // the request itself came back
    MalFormada, // not even the shape of a reply: no "@" first
    Incompleta, // an "@", but too short or not ended by "*"
    Fcs,        // the FCS digits are not the FCS of what they follow
    OtraOrden,  // another unit or another command's header
    CodigoFin   // the PLC refused the command: end code other than 00
};

// The checks in the order they are made: echo, shape, FCS, unit and header,
// end code; the first that fails is the answer. FCS digits are taken in
// either case. A frame that is too short to carry a unit and a header (or
// does not begin with "@") is matched on nothing but the echo.
DefectoRespuesta ExaminarRespuesta(std::string_view trama, std::string_view respuesta);

// The message of the failed exchange for `defecto` (empty for Ninguno).
std::string MensajeDefecto(DefectoRespuesta defecto, std::string_view respuesta);

// The end code of a reply that ExaminarRespuesta has found well formed.
inline std::string_view CodigoFin(std::string_view respuesta) { return respuesta.substr(5, 2); }

} // namespace plcmon::link
