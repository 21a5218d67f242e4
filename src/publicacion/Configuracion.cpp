/*
 * Turns the broker URL of the command line into a TConfigPublicacion, takes the password from
 * elsewhere and spells the target back for messages. One parser serves both public forms, with a
 * station and without; it cuts the URL from left to right into scheme, user, host, port and path.
 * Each piece is checked before it is stored, and the first bad one ends the parse with
 * EConfigPublicacion, so a caller gets a whole configuration or none. CargarContrasena then fills
 * in the password as a separate step.
 */
#include "publicacion/Configuracion.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <fstream>

namespace plcmon::publicacion {

namespace {

// Spelled out as ranges, so the locale has no say and the bytes of a non-ASCII letter are refused
// whether char is signed or not.
bool EsLetraODigito(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool CaracterUsuario(char c) {
    return EsLetraODigito(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool CaracterHost(char c) {
    return EsLetraODigito(c) || c == '-' || c == '.' || c == '_';
}
// The dot admits the IPv6 form that ends in a dotted IPv4 address.
bool CaracterIpv6(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}
// True for an empty text, so callers test for emptiness themselves.
template <typename P> bool Todos(std::string_view s, P p) {
    return std::all_of(s.begin(), s.end(), p);
}

// Only `texto` is folded to lower case: `prefijo` must already be in it, or nothing matches.
bool EmpiezaSinMayusculas(std::string_view texto, std::string_view prefijo) {
    return texto.size() >= prefijo.size() &&
           std::equal(prefijo.begin(), prefijo.end(), texto.begin(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// "[USER@]HOST[:PORT]" after the scheme, then "/STATION" (or, without a
// station, an optional "/"). No message quotes the URL: whatever was typed
// into it, a secret included, stays out of the terminal and of any log.
TConfigPublicacion Analizar(std::string_view url, bool conEstacion) {
    // It throws, so nothing after a failed check runs, and the lines below rely on what was
    // checked.
    auto error = [](const std::string& m) { throw EConfigPublicacion(m); };
    TConfigPublicacion c;
    std::string_view resto;
    if (EmpiezaSinMayusculas(url, "mqtts://")) {
        c.tls = true;
        // Only the default for the scheme; a ":PORT" further on replaces it.
        c.puerto = kPuertoMqtts;
        resto = url.substr(8);
    } else if (EmpiezaSinMayusculas(url, "mqtt://")) {
        resto = url.substr(7);
    } else {
        error(conEstacion ? "expected mqtt://[USER@]HOST[:PORT]/STATION or mqtts://..."
                          : "expected mqtt://[USER@]HOST[:PORT] or mqtts://...");
    }

    // A station has no '@', so every '@' belongs to the user part: a
    // password holding '/' or '@' is still found and refused.
    if (const auto arroba = resto.rfind('@'); arroba != std::string_view::npos) {
        // "ana:a/b@c@host/st" is cut at its last '@': the user part is "ana:a/b@c", and its ':'
        // gets it refused. Cutting at the first '/' or '@' would take a piece of the password for
        // the host.
        const std::string_view usuario = resto.substr(0, arroba);
        if (usuario.find(':') != std::string_view::npos) {
            error("a password in the URL is not accepted (every user of this machine could read it): "
                  "put it in the environment variable " +
                  std::string(kVariableContrasena) + " or in a password file");
        }
        if (usuario.empty() || !Todos(usuario, CaracterUsuario)) {
            error("the user name before \"@\" must be letters, digits and \"-._~\"");
        }
        c.usuario = std::string(usuario);
        resto.remove_prefix(arroba + 1);
    }

    const auto barra = resto.find('/');
    if (barra == std::string_view::npos && conEstacion) {
        error("the URL needs /STATION after the host");
    }
    // Without a slash `barra` is npos, and substr takes all that is left.
    std::string_view autoridad = resto.substr(0, barra);
    const std::string_view ruta =
        barra == std::string_view::npos ? std::string_view{} : resto.substr(barra + 1);

    if (!autoridad.empty() && autoridad.front() == '[') {
        const auto cierre = autoridad.find(']');
        if (cierre == std::string_view::npos) {
            error("an IPv6 address needs its closing \"]\"");
        }
        const std::string_view ip = autoridad.substr(1, cierre - 1);
        // The colon is required so that "[cafe]", all hex digits, does not pass; DestinoBroker
        // also knows an IPv6 host by its colon, since the host is stored without brackets.
        if (ip.empty() || !Todos(ip, CaracterIpv6) || ip.find(':') == std::string_view::npos) {
            error("the IPv6 address between \"[\" and \"]\" is not one");
        }
        c.host = std::string(ip);
        autoridad.remove_prefix(cierre + 1);
        if (!autoridad.empty() && autoridad.front() != ':') {
            error("only \":PORT\" may follow the IPv6 address");
        }
    } else {
        // An IPv6 address without brackets ends here or at the port: "a::b" gives the host "a" and
        // the port text ":b", which is no number.
        const std::string_view host = autoridad.substr(0, autoridad.find(':'));
        if (host.empty()) {
            error("the URL names no host");
        }
        if (!Todos(host, CaracterHost) || host.front() == '-' || host.front() == '.') {
            error("the host must be a name or an address (letters, digits, '-', '_' and '.')");
        }
        c.host = std::string(host);
        autoridad.remove_prefix(host.size());
    }
    if (!autoridad.empty()) { // ":PORT"
        const std::string_view puerto = autoridad.substr(1);
        int valor = 0;
        const auto [fin, ec] = std::from_chars(puerto.data(), puerto.data() + puerto.size(), valor);
        // from_chars stops at the first character that is no digit, so `fin` must be the end:
        // "1883x" is refused. It does read a minus sign, which the range check catches. Five
        // characters at most, so "001883" is refused although its value would fit.
        if (puerto.empty() || puerto.size() > 5 || ec != std::errc{} ||
            fin != puerto.data() + puerto.size() || valor < 1 || valor > 65535) {
            error("the port after the host must be a number from 1 to 65535");
        }
        c.puerto = valor;
    }

    if (conEstacion) {
        // A group first, when there is a second level: its own topic level,
        // so that stations without one keep their topics.
        const auto barraGrupo = ruta.find('/');
        // "sala/prensa" gives the group "sala" and the station "prensa". Only the first slash
        // splits: in "a/b/c" the station would be "b/c", and the name check refuses its slash. An
        // empty level, as in "/prensa" or "sala/", fails the same check.
        const std::string_view estacion =
            barraGrupo == std::string_view::npos ? ruta : ruta.substr(barraGrupo + 1);
        if (barraGrupo != std::string_view::npos && !NombreEstacionValido(ruta.substr(0, barraGrupo))) {
            error("the GROUP in /GROUP/STATION must be 1 to 64 letters, digits, '-' and '_'");
        }
        if (!NombreEstacionValido(estacion)) {
            error("the STATION after the host must be 1 to 64 letters, digits, '-' and '_' (and nothing "
                  "after it)");
        }
        c.estacion = std::string(estacion);
        if (barraGrupo != std::string_view::npos) {
            c.grupo = std::string(ruta.substr(0, barraGrupo));
        }
    } else if (!ruta.empty()) {
        error("this broker URL takes no station");
    }
    return c;
}

} // namespace

// The allowed set also leaves out '/', '+' and '#', so a name can neither add a topic level nor
// act as an MQTT wildcard.
bool NombreEstacionValido(std::string_view nombre) {
    if (nombre.empty() || nombre.size() > 64) {
        return false;
    }
    for (char c : nombre) {
        if (!(EsLetraODigito(c) || c == '-' || c == '_')) {
            return false;
        }
    }
    return true;
}

std::string RutaEstacion(const TConfigPublicacion& config) {
    return config.grupo.empty() ? config.estacion : config.grupo + "/" + config.estacion;
}

TConfigPublicacion AnalizarUrlPublicacion(std::string_view url) {
    return Analizar(url, true);
}

TConfigPublicacion AnalizarUrlBroker(std::string_view url) {
    return Analizar(url, false);
}

// A given file settles it: even when its first line is empty, the environment is not asked.
void CargarContrasena(TConfigPublicacion& config, const std::string& archivo) {
    if (!archivo.empty()) {
        std::ifstream entrada(archivo, std::ios::binary);
        if (!entrada) {
            throw EConfigPublicacion("cannot read the password file " + archivo);
        }
        std::string linea;
        std::getline(entrada, linea);
        // getline leaves the '\r' of a CRLF line end, which would otherwise become part of the
        // password. Spaces are kept, as they may belong to it.
        if (!linea.empty() && linea.back() == '\r') {
            linea.pop_back();
        }
        config.contrasena = std::move(linea);
        return;
    }
    if (const char* valor = std::getenv(kVariableContrasena); valor != nullptr) {
        config.contrasena = valor;
    }
}

std::string DestinoBroker(const TConfigPublicacion& config) {
    // Only an IPv6 host can hold a colon after parsing. Without the brackets its last group could
    // not be told from the port.
    const bool v6 = config.host.find(':') != std::string::npos;
    return (config.tls ? "mqtts://" : "mqtt://") + (v6 ? "[" + config.host + "]" : config.host) + ":" +
           std::to_string(config.puerto);
}

} // namespace plcmon::publicacion
