#include "publicacion/Configuracion.h"

#include <cstdlib>
#include <fstream>

namespace plcmon::publicacion {

namespace {

bool EsLetraODigito(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The part after the scheme: "[USER@]HOST[:PORT]" and what follows the first '/'.
TConfigPublicacion Analizar(std::string_view url, bool conEstacion) {
    const std::string texto(url);
    TConfigPublicacion c;
    std::string_view resto;
    if (url.starts_with("mqtt://")) {
        resto = url.substr(7);
    } else if (url.starts_with("mqtts://")) {
        resto = url.substr(8);
        c.tls = true;
        c.puerto = kPuertoMqtts;
    } else {
        throw EConfigPublicacion("the broker URL must start with mqtt:// or mqtts://: " + texto);
    }

    const auto barra = resto.find('/');
    std::string_view autoridad = resto.substr(0, barra);
    const std::string_view ruta =
        barra == std::string_view::npos ? std::string_view{} : resto.substr(barra + 1);

    const auto arroba = autoridad.rfind('@');
    if (arroba != std::string_view::npos) {
        const std::string_view usuario = autoridad.substr(0, arroba);
        if (usuario.find(':') != std::string_view::npos) {
            // Do not echo the URL: it holds the password.
            throw EConfigPublicacion("a password does not belong in the broker URL; use " +
                                     std::string(kVariableContrasena) + " or a password file");
        }
        if (usuario.empty()) {
            throw EConfigPublicacion("empty user name in the broker URL: " + texto);
        }
        c.usuario = std::string(usuario);
        autoridad = autoridad.substr(arroba + 1);
    }

    std::string_view puerto;
    if (autoridad.starts_with('[')) {
        const auto cierre = autoridad.find(']');
        if (cierre == std::string_view::npos) {
            throw EConfigPublicacion("unclosed '[' in the broker URL: " + texto);
        }
        c.host = std::string(autoridad.substr(1, cierre - 1));
        const std::string_view tras = autoridad.substr(cierre + 1);
        if (!tras.empty()) {
            if (!tras.starts_with(':')) {
                throw EConfigPublicacion("unexpected text after ']' in the broker URL: " + texto);
            }
            puerto = tras.substr(1);
            if (puerto.empty()) {
                throw EConfigPublicacion("empty port in the broker URL: " + texto);
            }
        }
    } else {
        const auto dos = autoridad.find(':');
        c.host = std::string(autoridad.substr(0, dos));
        if (dos != std::string_view::npos) {
            puerto = autoridad.substr(dos + 1);
            if (puerto.empty()) {
                throw EConfigPublicacion("empty port in the broker URL: " + texto);
            }
        }
    }
    if (c.host.empty()) {
        throw EConfigPublicacion("no broker host in the URL: " + texto);
    }
    for (char ch : c.host) {
        if (!(EsLetraODigito(ch) || ch == '.' || ch == '-' || ch == '_' || ch == ':')) {
            throw EConfigPublicacion("invalid character in the broker host: " + texto);
        }
    }
    if (!puerto.empty()) {
        int valor = 0;
        for (char ch : puerto) {
            if (ch < '0' || ch > '9' || valor > 65535) {
                throw EConfigPublicacion("invalid port in the broker URL: " + texto);
            }
            valor = valor * 10 + (ch - '0');
        }
        if (valor < 1 || valor > 65535) {
            throw EConfigPublicacion("port out of range (1-65535) in the broker URL: " + texto);
        }
        c.puerto = valor;
    }

    if (conEstacion) {
        if (ruta.empty()) {
            throw EConfigPublicacion("the broker URL must end in /STATION: " + texto);
        }
        if (!NombreEstacionValido(ruta)) {
            throw EConfigPublicacion(
                "the station name may only hold letters, digits, '-' and '_' (at most 64): " +
                std::string(ruta));
        }
        c.estacion = std::string(ruta);
    } else if (!ruta.empty()) {
        throw EConfigPublicacion("this broker URL takes no station: " + texto);
    }
    return c;
}

} // namespace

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

TConfigPublicacion AnalizarUrlPublicacion(std::string_view url) {
    return Analizar(url, true);
}

TConfigPublicacion AnalizarUrlBroker(std::string_view url) {
    return Analizar(url, false);
}

void CargarContrasena(TConfigPublicacion& config, const std::string& archivo) {
    if (!archivo.empty()) {
        std::ifstream entrada(archivo, std::ios::binary);
        if (!entrada) {
            throw EConfigPublicacion("cannot read the password file " + archivo);
        }
        std::string linea;
        std::getline(entrada, linea);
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

} // namespace plcmon::publicacion
