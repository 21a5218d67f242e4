/*
 * Rewrites one English error detail as a Spanish sentence. DetalleEnEspanol takes off the port and
 * the device path, and Razon translates what is left. Razon tries some whole-sentence forms first,
 * then splits the text into a call and its reason, going from particular cases to a general one.
 * Text it does not recognise comes back unchanged, so a reworded message shows up in English
 * rather than failing.
 */
#include "diagnostico/Detalle.h"

#include <regex>
#include <string_view>

namespace plcmon::diagnostico {

namespace {

bool Empieza(std::string_view s, std::string_view p) {
    return s.substr(0, p.size()) == p;
}

// The technical words of the driver and the link, as the trace keeps them,
// put in Spanish for the box; the system's own reason (from the C library,
// in the user's language) is kept as it came.
std::string Razon(std::string_view resto) {
    static const std::regex kSinCaracter(R"re(no character within (\d+) ms after "(.*)")re");
    static const std::regex kBufer(R"re((\d+) of (\d+) bytes taken \(transmit buffer full\))re");
    static const std::regex kNingunByte(R"re(0 of (\d+) bytes taken: (.*))re");
    static const std::regex kCola(R"re(transmit queue not empty after (\d+) ms)re");
    static const std::regex kRespuesta(R"re("(.*)" in reply to "(.*)")re");
    static const std::regex kAjustes(R"re(invalid line settings \((.*)\))re");
    static const std::regex kNoPuerto(R"re("(.*)": not a port name \(COM1 to COM8\))re");
    const std::string r(resto);
    // m holds iterators into the string it matched, so r and dicho are named locals that outlive
    // its use.
    std::smatch m;
    if (std::regex_match(r, m, kSinCaracter)) {
        std::string t = "ningún carácter en " + m[1].str() + " ms";
        if (m[2].length() > 0) {
            t += " tras «" + m[2].str() + "»";
        }
        return t;
    }
    if (std::regex_match(r, m, kRespuesta)) {
        return "«" + m[1].str() + "» en respuesta a «" + m[2].str() + "»";
    }
    if (std::regex_match(r, m, kCola)) {
        return "la cola de envío no se vació en " + m[1].str() + " ms";
    }
    // Has to come before the split below, which would take the quoted name in front of ": not a
    // port name" for a call.
    if (std::regex_match(r, m, kNoPuerto)) {
        return "«" + m[1].str() + "» no es un nombre de puerto (COM1 a COM8)";
    }
    // From here on: "call: words" or "call: errno text".
    const auto dos = r.find(": ");
    // Splits at the first ": " only: "write: 0 of 10 bytes taken: Input/output error" gives
    // llamada "write" and leaves the rest whole in dicho for kNingunByte.
    const std::string llamada = dos == std::string::npos ? r : r.substr(0, dos);
    const std::string dicho = dos == std::string::npos ? std::string() : r.substr(dos + 2);
    // back() is reached only once the prefix has matched, so dicho is not empty there. The 20
    // below is the prefix's length, and 21 takes off the closing bracket as well.
    if (Empieza(dicho, "the device is gone (") && dicho.back() == ')') {
        // The inner text ends with the reason the device could not be reopened.
        std::string dentro = dicho.substr(20, dicho.size() - 21);
        // Only what follows the last ": " is kept, or the whole inner text when there is none.
        const auto ultimo = dentro.rfind(": ");
        return "el dispositivo ha desaparecido (" +
               (ultimo == std::string::npos ? dentro : dentro.substr(ultimo + 2)) + ")";
    }
    if (llamada == "read" && dicho == "end of file (the line hung up)") {
        return "se colgó la línea al leer";
    }
    if (llamada == "write" && std::regex_match(dicho, m, kBufer)) {
        return "el búfer de envío está lleno: salieron " + m[1].str() + " de " + m[2].str() + " bytes";
    }
    if (llamada == "write" && std::regex_match(dicho, m, kNingunByte)) {
        return "no salió ninguno de " + m[1].str() + " bytes: " + m[2].str();
    }
    if (Empieza(r, "the same device is already open in this program as ")) {
        // 51 is the length of the prefix just tested; the two must change together.
        return "abierto ya como " + r.substr(51);
    }
    if (r == "already open in this program") {
        return "abierto ya en este programa";
    }
    if (r == "held exclusively (TIOCEXCL) by another program") {
        return "otro programa lo tiene en exclusiva";
    }
    if (r == "locked (flock) by another program") {
        return "otro programa lo tiene bloqueado";
    }
    if (r == "no UART at this port") {
        return "no hay ningún puerto serie en ese dispositivo";
    }
    if (r == "too many ports open") {
        return "hay demasiados puertos abiertos";
    }
    if (std::regex_match(r, m, kAjustes)) {
        return "ajustes de línea no válidos (" + m[1].str() + ")";
    }
    // Goes before the general case below, which would report it as a failure to configure the
    // port.
    if (llamada == "not a terminal") {
        return "no es un terminal: " + dicho;
    }
    if (!dicho.empty()) {
        static const std::pair<const char*, const char*> kLlamadas[] = {
            {"open", "al abrir"}, {"read", "al leer"}, {"write", "al escribir"}};
        for (const auto& [ingles, espanol] : kLlamadas) {
            if (llamada == ingles) {
                return std::string(espanol) + ": " + dicho;
            }
        }
        // Any other call name lands here, so a new "call: reason" text that is not about
        // configuring needs its own test above.
        return "al configurar el puerto (" + llamada + "): " + dicho;
    }
    return r;
}

} // namespace

std::string DetalleEnEspanol(const std::string& detalle, const std::string& dispositivo) {
    static const std::regex kPuerto(R"re(^(COM\d): (.*)$)re");
    std::smatch m;
    // Without a prefix such as "COM1: " the whole text is the reason, and dispositivo is not used.
    if (!std::regex_match(detalle, m, kPuerto)) {
        return Razon(detalle);
    }
    std::string puerto = m[1].str();
    std::string resto = m[2].str();
    std::string ruta = dispositivo;
    if (!resto.empty() && resto[0] == '/') {
        // The driver's words start with the device they speak of.
        const auto fin = resto.find(": ");
        // A path in the text replaces dispositivo: "COM1: /dev/ttyS0: open: Permission denied"
        // leaves resto as "open: Permission denied" and ends as "COM1 (/dev/ttyS0): al abrir:
        // Permission denied". With no ": " after it, the path is all there is and no reason is
        // added.
        ruta = resto.substr(0, fin);
        resto = fin == std::string::npos ? std::string() : resto.substr(fin + 2);
    }
    std::string t = ruta.empty() ? puerto : puerto + " (" + ruta + ")";
    if (!resto.empty()) {
        t += ": " + Razon(resto);
    }
    return t;
}

} // namespace plcmon::diagnostico
