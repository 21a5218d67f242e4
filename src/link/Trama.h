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
    Incompleta, // an "@", but too short or not ended by "*", or fewer words than a read asked for
    Fcs,        // the FCS digits are not the FCS of what they follow
    OtraOrden,  // another unit or another command's header, or more words than a read asked for
    CodigoFin   // the PLC refused the command: end code other than 00
};

// The checks in the order they are made: echo, shape, FCS, unit and header,
// end code, then for a read ("@00RR", begin word, word count) the number of
// data digits, four a word; the first that fails is the answer. FCS digits
// are taken in either case. A frame that is too short to carry a unit and a
// header (or does not begin with "@") is matched on nothing but the echo.
// The word count matters: the reply to a two-word read is never taken for
// a one-word read's, nor the other way round.
DefectoRespuesta ExaminarRespuesta(std::string_view trama, std::string_view respuesta);

// The message of the failed exchange for `defecto` (empty for Ninguno). An
// echo that also reads as the PLC's refusal with no data (a request such as
// "@00SC02" comes back byte for byte as the refusal with end code 02) says
// both.
std::string MensajeDefecto(DefectoRespuesta defecto, std::string_view respuesta);

// "@", at least a unit, a header and an end code, the FCS of what comes
// before it and "*": a reply of some command, whichever.
bool BienFormada(std::string_view respuesta);

// The request's own text has the shape of a reply with no data and an end
// code other than 00: its echo and the PLC's refusal are the same bytes.
bool EcoComoRechazo(std::string_view respuesta);

// The end code of a reply that ExaminarRespuesta has found well formed.
inline std::string_view CodigoFin(std::string_view respuesta) {
    return respuesta.substr(5, 2);
}

} // namespace plcmon::link
