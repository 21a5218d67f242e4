#include "diagnostico/Vcd.h"

#include "link/Ordenes.h"
#include "platform/Exception.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>

namespace plcmon::diagnostico {

namespace {

constexpr int kSenales = 13;
constexpr int kSondeo = kSenales; // index of the poll wire

constexpr std::uint64_t kMsMaximo = std::uint64_t(1) << 53; // far beyond any lesson

char Codigo(int indice) {
    return static_cast<char>('!' + indice);
}

const char* NombreWire(int indice) {
    return indice == kSondeo ? kWireSondeo : link::BitsES()[static_cast<std::size_t>(indice)].nombre;
}

} // namespace

std::uint16_t Bits(const link::TImagenES& imagen) {
    std::uint16_t bits = 0;
    int i = 0;
    for (const auto& b : link::BitsES()) {
        if (imagen.*b.campo) {
            bits |= std::uint16_t(1u << i);
        }
        ++i;
    }
    return bits;
}

link::TImagenES Imagen(std::uint16_t bits) {
    link::TImagenES imagen;
    int i = 0;
    for (const auto& b : link::BitsES()) {
        imagen.*b.campo = (bits >> i & 1u) != 0;
        ++i;
    }
    return imagen;
}

// ---------------------------------------------------------------- writer

std::string TEscritorVcd::Cabecera(const std::string& fecha) const {
    std::string s = "$date\n   " + fecha + "\n$end\n$version\n   plcmon\n$end\n$timescale 1 ms $end\n";
    s += "$scope module plcmon $end\n";
    for (int i = 0; i <= kSondeo; ++i) {
        s += "$var wire 1 ";
        s += Codigo(i);
        s += ' ';
        s += NombreWire(i);
        s += " $end\n";
    }
    s += "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n";
    for (int i = 0; i <= kSondeo; ++i) {
        const bool valor = i == kSondeo ? m_correcto : (m_bits >> i & 1u) != 0;
        s += valor ? '1' : '0';
        s += Codigo(i);
        s += '\n';
    }
    s += "$end\n";
    return s;
}

std::string TEscritorVcd::Sello(std::uint64_t ms) {
    if (ms <= m_ultimo) {
        return {};
    }
    m_ultimo = ms;
    std::string sello(1, '#');
    sello += std::to_string(ms);
    sello += '\n';
    return sello;
}

std::string TEscritorVcd::Cambio(std::uint64_t ms, const link::TImagenES& imagen, bool correcto) {
    const std::uint16_t bits = Bits(imagen);
    const std::uint16_t cambian = bits ^ m_bits;
    if (cambian == 0 && correcto == m_correcto) {
        return {};
    }
    std::string s = Sello(ms);
    for (int i = 0; i < kSenales; ++i) {
        if (cambian >> i & 1u) {
            s += (bits >> i & 1u) ? '1' : '0';
            s += Codigo(i);
            s += '\n';
        }
    }
    if (correcto != m_correcto) {
        s += correcto ? '1' : '0';
        s += Codigo(kSondeo);
        s += '\n';
    }
    m_bits = bits;
    m_correcto = correcto;
    return s;
}

std::string TEscritorVcd::SinSondeo(std::uint64_t ms) {
    if (!m_correcto) {
        return {};
    }
    m_correcto = false;
    std::string s = Sello(ms);
    s += '0';
    s += Codigo(kSondeo);
    s += '\n';
    return s;
}

std::string TEscritorVcd::Fin(std::uint64_t ms) {
    return Sello(ms);
}

// ---------------------------------------------------------------- reader

namespace {

// Whitespace-separated words with the line each starts on.
class TPalabras {
  public:
    TPalabras(std::istream& entrada) : m_entrada(entrada) {}

    std::optional<std::string> Siguiente() {
        std::string palabra;
        int c;
        while ((c = m_entrada.get()) != EOF) {
            if (c == '\n') {
                ++m_linea;
            }
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                continue;
            }
            m_lineaPalabra = m_linea;
            palabra += static_cast<char>(c);
            while ((c = m_entrada.peek()) != EOF && !std::isspace(static_cast<unsigned char>(c))) {
                palabra += static_cast<char>(m_entrada.get());
            }
            return palabra;
        }
        return std::nullopt;
    }
    // The line of the last word read, also once the words are over.
    int Linea() const { return m_lineaPalabra; }

  private:
    std::istream& m_entrada;
    int m_linea = 1;
    int m_lineaPalabra = 1;
};

class TLector {
  public:
    TLector(std::istream& entrada, std::string nombre) : m_palabras(entrada), m_nombre(std::move(nombre)) {}

    TGrabacion Leer() {
        Cabecera();
        Cuerpo();
        return std::move(m_grabacion);
    }

  private:
    [[noreturn]] void Error(int linea, const std::string& que) const {
        throw Exception(m_nombre + ", línea " + std::to_string(linea) + ": " + que);
    }
    [[noreturn]] void Truncado(const std::string& falta) const {
        Error(m_palabras.Linea(), "el archivo está truncado: " + falta);
    }

    // The words up to "$end" of the section opened at line `desde`.
    std::vector<std::string> HastaEnd(const std::string& seccion, int desde) {
        std::vector<std::string> palabras;
        for (;;) {
            auto p = m_palabras.Siguiente();
            if (!p) {
                Truncado("falta el $end de " + seccion + " (línea " + std::to_string(desde) + ")");
            }
            if (*p == "$end") {
                return palabras;
            }
            palabras.push_back(std::move(*p));
        }
    }

    void Cabecera() {
        for (;;) {
            auto p = m_palabras.Siguiente();
            if (!p) {
                if (!m_vistaCabecera) {
                    Error(1, "no es un archivo VCD: está vacío");
                }
                Truncado("falta $enddefinitions");
            }
            const int linea = m_palabras.Linea();
            if (p->empty() || (*p)[0] != '$') {
                Error(linea, m_vistaCabecera
                                 ? "se esperaba una orden de la cabecera y hay \"" + Corto(*p) + "\""
                                 : "no es un archivo VCD: falta la cabecera");
            }
            m_vistaCabecera = true;
            const std::vector<std::string> palabras = HastaEnd(*p, linea);
            if (*p == "$timescale") {
                Escala(palabras, linea);
            } else if (*p == "$var") {
                Variable(palabras, linea);
            } else if (*p == "$enddefinitions") {
                if (m_wires.empty()) {
                    Error(linea, "no tiene ninguna de las señales (EntradaMarcha ... SalidaVenturi)");
                }
                return;
            }
            // $date, $version, $comment, $scope, $upscope and others carry nothing we use.
        }
    }

    void Escala(const std::vector<std::string>& palabras, int linea) {
        std::string texto;
        for (const auto& p : palabras) {
            texto += p;
        }
        std::size_t i = 0;
        while (i < texto.size() && std::isdigit(static_cast<unsigned char>(texto[i]))) {
            ++i;
        }
        const std::string numero = texto.substr(0, i);
        const std::string unidad = texto.substr(i);
        static const std::map<std::string, int> kUnidades = {{"s", 0},   {"ms", -3},  {"us", -6},
                                                             {"ns", -9}, {"ps", -12}, {"fs", -15}};
        const auto u = kUnidades.find(unidad);
        if ((numero != "1" && numero != "10" && numero != "100") || u == kUnidades.end()) {
            Error(linea, "escala de tiempo no válida: \"" + Corto(texto) + "\"");
        }
        // A time t of the file is t * 10^m_exponente ms.
        m_exponente = u->second + 3 + static_cast<int>(numero.size()) - 1;
    }

    void Variable(const std::vector<std::string>& palabras, int linea) {
        if (palabras.size() < 4) {
            Error(linea, "declaración $var incompleta");
        }
        std::string ref = palabras[3];
        if (const auto corchete = ref.find('['); corchete != std::string::npos) {
            ref.erase(corchete);
        }
        for (int i = 0; i <= kSondeo; ++i) {
            if (ref == NombreWire(i) && m_vistos[static_cast<std::size_t>(i)] == false) {
                m_vistos[static_cast<std::size_t>(i)] = true;
                m_wires[palabras[2]].push_back(i);
                if (i == kSondeo) {
                    m_grabacion.tieneSondeo = true;
                    m_correcto = false;
                }
            }
        }
        m_declarados.emplace(palabras[2]);
    }

    void Cuerpo() {
        int bloque = 0; // line of an open $dumpvars-like section, 0: none
        std::string nombreBloque;
        for (;;) {
            auto p = m_palabras.Siguiente();
            if (!p) {
                if (bloque != 0) {
                    Truncado("falta el $end de " + nombreBloque + " (línea " + std::to_string(bloque) + ")");
                }
                Cerrar();
                return;
            }
            const int linea = m_palabras.Linea();
            const std::string& w = *p;
            const char c = w[0];
            if (c == '#') {
                Tiempo(w, linea);
            } else if (c == '$') {
                if (w == "$end") {
                    if (bloque == 0) {
                        Error(linea, "$end sin sección abierta");
                    }
                    bloque = 0;
                } else if (w == "$dumpvars" || w == "$dumpall" || w == "$dumpon" || w == "$dumpoff") {
                    if (bloque != 0) {
                        Error(linea, w + " dentro de " + nombreBloque);
                    }
                    bloque = linea;
                    nombreBloque = w;
                } else {
                    HastaEnd(w, linea); // $comment and the like
                }
            } else if (c == '0' || c == '1' || c == 'x' || c == 'X' || c == 'z' || c == 'Z') {
                if (w.size() < 2) {
                    Error(linea, "cambio sin identificador: \"" + w + "\"");
                }
                Valor(w.substr(1), c == '1', linea);
            } else if (c == 'b' || c == 'B' || c == 'r' || c == 'R') {
                const std::string valor = w.substr(1);
                auto id = m_palabras.Siguiente();
                if (!id) {
                    Truncado("falta el identificador de \"" + Corto(w) + "\"");
                }
                bool uno = false;
                if (c == 'b' || c == 'B') {
                    if (valor.empty() || valor.find_first_not_of("01xXzZ") != std::string::npos) {
                        Error(linea, "valor desconocido: \"" + Corto(w) + "\"");
                    }
                    uno = valor.back() == '1';
                } else {
                    char* fin = nullptr;
                    const double d = std::strtod(valor.c_str(), &fin);
                    if (valor.empty() || *fin != '\0') {
                        Error(linea, "valor desconocido: \"" + Corto(w) + "\"");
                    }
                    uno = d != 0.0;
                }
                Valor(*id, uno, m_palabras.Linea());
            } else {
                Error(linea, "valor desconocido: \"" + Corto(w) + "\"");
            }
        }
    }

    void Tiempo(const std::string& w, int linea) {
        const std::string digitos = w.substr(1);
        if (digitos.empty() || digitos.size() > 19 ||
            digitos.find_first_not_of("0123456789") != std::string::npos) {
            Error(linea, "tiempo no válido: \"" + Corto(w) + "\"");
        }
        const std::uint64_t t = std::stoull(digitos);
        if (m_hayTiempo && t < m_tiempoArchivo) {
            Error(linea, "el tiempo retrocede: \"" + Corto(w) + "\"");
        }
        std::uint64_t nuevo = t;
        for (int k = 0; k < m_exponente; ++k) {
            if (nuevo > kMsMaximo / 10) {
                Error(linea, "tiempo demasiado grande: \"" + Corto(w) + "\"");
            }
            nuevo *= 10;
        }
        for (int k = 0; k > m_exponente; --k) {
            nuevo /= 10;
        }
        if (nuevo > kMsMaximo) {
            Error(linea, "tiempo demasiado grande: \"" + Corto(w) + "\"");
        }
        m_hayTiempo = true;
        m_tiempoArchivo = t;
        if (nuevo != m_ms) {
            Anotar();
            m_ms = nuevo;
        }
    }

    void Valor(const std::string& id, bool uno, int linea) {
        if (m_declarados.count(id) == 0) {
            Error(linea, "identificador no declarado: \"" + Corto(id) + "\"");
        }
        const auto it = m_wires.find(id);
        if (it == m_wires.end()) {
            return;
        }
        for (int i : it->second) {
            if (i == kSondeo) {
                m_correcto = uno;
            } else if (uno) {
                m_bits = std::uint16_t(m_bits | (1u << i));
            } else {
                m_bits = std::uint16_t(m_bits & ~(1u << i));
            }
        }
    }

    // The values that held from m_ms on, when they differ from the last kept.
    void Anotar() {
        auto& c = m_grabacion.cambios;
        const TCambio cambio{m_ms, Imagen(m_bits), m_correcto};
        if (!c.empty() && c.back().ms == m_ms) {
            c.back() = cambio;
        } else if (c.empty() || c.back().imagen != cambio.imagen || c.back().correcto != cambio.correcto) {
            c.push_back(cambio);
        }
    }

    void Cerrar() {
        Anotar();
        m_grabacion.duracion = m_ms;
    }

    static std::string Corto(const std::string& s) { return s.size() > 40 ? s.substr(0, 40) + "..." : s; }

    TPalabras m_palabras;
    std::string m_nombre;
    bool m_vistaCabecera = false;
    int m_exponente = 3; // 1 s when the file names no timescale
    std::map<std::string, std::vector<int>> m_wires;
    std::set<std::string> m_declarados;
    std::array<bool, kSondeo + 1> m_vistos{};
    TGrabacion m_grabacion;
    std::uint16_t m_bits = 0;
    bool m_correcto = true;
    bool m_hayTiempo = false;
    std::uint64_t m_tiempoArchivo = 0;
    std::uint64_t m_ms = 0;
};

} // namespace

TGrabacion LeerVcd(std::istream& entrada, const std::string& nombre) {
    return TLector(entrada, nombre).Leer();
}

TGrabacion LeerVcdArchivo(const std::string& ruta) {
    // A folder opens as a stream that reads nothing: say what it is.
    std::error_code ec;
    if (std::filesystem::is_directory(ruta, ec)) {
        throw Exception("No se puede abrir " + ruta + ": " + std::strerror(EISDIR));
    }
    std::ifstream entrada(ruta, std::ios::binary);
    if (!entrada) {
        throw Exception("No se puede abrir " + ruta + ": " + std::strerror(errno));
    }
    return LeerVcd(entrada, ruta);
}

} // namespace plcmon::diagnostico
