// Reading a VCD as a stream, in bounded memory, and playing it back.
#include "diagnostico/Vcd.h"

#include "diagnostico/VcdComun.h"

#include "link/Ordenes.h"
#include "platform/Exception.h"
#include "platform/TextoSeguro.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

namespace plcmon::diagnostico {

using namespace vcd;

namespace {

// Bytes asked of the stream at a time; the buffer gets this size on the first read and never
// grows.
constexpr std::size_t kBloque = 65536;
// Far beyond any line a dump needs (ours are under 100 bytes; a tool's
// $comment or $var a few hundred): a longer one is no dump, and is refused
// before it costs memory.
constexpr std::size_t kLineaMaxima = std::size_t(1) << 20;
// The identifiers a header may declare, in bytes: ours are 14 of one byte.
constexpr std::size_t kDeclaracionesMaximas = std::size_t(8) << 20;
// Words kept of a $var or $timescale; the other sections' words are skipped.
constexpr std::size_t kPalabrasSeccion = 64;

// Whitespace-separated words with the line each starts on, read through a
// buffer of its own: memory stays bounded whatever the file holds.
class TPalabras {
  public:
    // Both arguments are kept by reference, so the stream and the name must outlive this object.
    TPalabras(std::istream& entrada, const std::string& nombre) : m_entrada(entrada), m_nombre(nombre) {}

    // Leer skips the blanks one byte at a time and counts lines; once a word starts, its remaining
    // bytes are copied in runs. The blank that ends the word stays in the buffer for the next
    // call, so a line end after it is counted only then.
    std::optional<std::string> Siguiente() {
        int c;
        while ((c = Leer()) != EOF) {
            if (!Blanco(c)) {
                // Kept apart from m_linea, which moves on while the next word is searched for;
                // messages about this word need its own line.
                m_lineaPalabra = m_linea;
                std::string palabra(1, static_cast<char>(c));
                // The rest of the word, a run of the buffer at a time (no
                // line end inside a word: only the column grows).
                while (Llenar()) {
                    std::size_t fin = m_pos;
                    while (fin < m_lleno && !Blanco(static_cast<unsigned char>(m_buffer[fin]))) {
                        ++fin;
                    }
                    m_columna += fin - m_pos;
                    // Checked before the append, so a word without end is refused at the limit
                    // instead of growing with each block. The column counts from the start of the
                    // line, blanks included.
                    if (m_columna > kLineaMaxima) {
                        Larga();
                    }
                    palabra.append(m_buffer.data() + m_pos, fin - m_pos);
                    m_pos = fin;
                    // A blank before the end of the buffer closes the word. When the run reaches
                    // the end, the word may go on in the next block, so the loop refills and
                    // continues.
                    if (fin < m_lleno) {
                        break;
                    }
                }
                return palabra;
            }
        }
        return std::nullopt;
    }
    // The line of the last word read, also once the words are over.
    int Linea() const { return m_lineaPalabra; }

  private:
    static bool Blanco(int c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    }

    // Reads only when the whole buffer has been consumed, so no unread byte is overwritten. False
    // when the stream gives nothing more.
    bool Llenar() {
        if (m_pos < m_lleno) {
            return true;
        }
        if (m_buffer.empty()) {
            m_buffer.resize(kBloque);
        }
        m_entrada.read(m_buffer.data(), static_cast<std::streamsize>(m_buffer.size()));
        m_lleno = static_cast<std::size_t>(m_entrada.gcount());
        m_pos = 0;
        return m_lleno > 0;
    }
    int Leer() {
        if (!Llenar()) {
            return EOF;
        }
        // Taken as unsigned so that a byte 0xFF gives 255 and is not mistaken for EOF.
        const int c = static_cast<unsigned char>(m_buffer[m_pos++]);
        if (c == '\n') {
            ++m_linea;
            m_columna = 0;
        } else if (++m_columna > kLineaMaxima) {
            Larga();
        }
        return c;
    }
    [[noreturn]] void Larga() const {
        throw Exception(TextoSeguro(m_nombre) + ", línea " + std::to_string(m_linea) +
                        ": la línea es demasiado larga (más de " + std::to_string(kLineaMaxima) +
                        " bytes): no es un volcado de señales");
    }

    std::istream& m_entrada;
    const std::string& m_nombre;
    std::vector<char> m_buffer;
    std::size_t m_pos = 0;
    std::size_t m_lleno = 0;
    std::size_t m_columna = 0;
    int m_linea = 1;
    int m_lineaPalabra = 1;
};

} // namespace

// The parser behind TLectorVcd. Cabecera must run once, before the first Siguiente, because it
// fills the table of identifiers and the time exponent that the body is read with. The body then
// updates m_bits and m_correcto word by word, and Anotar turns them into changes when the time
// moves on.
class TLectorVcd::TLector {
  public:
    TLector(std::istream& entrada, std::string nombre)
        : m_nombre(std::move(nombre)), m_palabras(entrada, m_nombre) {}

    // Goes section by section and stops right after the $end of $enddefinitions, which leaves the
    // first word of the body next in m_palabras. Any defect raises Exception with the line it was
    // found on.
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
            // Only these two sections have their words kept; a long $comment is read and dropped
            // word by word.
            const bool usada = *p == "$timescale" || *p == "$var";
            const std::vector<std::string> palabras = HastaEnd(*p, linea, usada);
            if (*p == "$timescale") {
                Escala(palabras, linea);
            } else if (*p == "$var") {
                Variable(palabras, linea);
            } else if (*p == "$enddefinitions") {
                if (std::none_of(m_vistos.begin(), m_vistos.end(), [](bool v) { return v; })) {
                    Error(linea, "no tiene ninguna de las señales (EntradaMarcha ... SalidaVenturi)");
                }
                return;
            }
            // $date, $version, $comment, $scope, $upscope and others carry nothing we use.
        }
    }

    // The next change kept, or none at the end.
    std::optional<TCambio> Siguiente() {
        // One change may need many words, and words that change nothing give none, so it keeps
        // reading until Anotar leaves something pending. With "#0 1! #5 0!" the word #5 yields the
        // change at 0 ms, and the end of the file yields the one at 5 ms.
        while (!m_pendiente && !m_fin) {
            if (!Paso()) {
                // No later time stamp closes the last values, so the end of the file has to do it.
                // m_fin then keeps later calls from reading again.
                Anotar();
                m_fin = true;
            }
        }
        return std::exchange(m_pendiente, std::nullopt);
    }

    // The last time read so far: it is the length of the recording only after Siguiente has
    // returned none.
    std::uint64_t Ms() const { return m_ms; }
    bool TieneSondeo() const { return m_tieneSondeo; }

  private:
    [[noreturn]] void Error(int linea, const std::string& que) const {
        throw Exception(TextoSeguro(m_nombre) + ", línea " + std::to_string(linea) + ": " + que);
    }
    [[noreturn]] void Truncado(const std::string& falta) const {
        Error(m_palabras.Linea(), "el archivo está truncado: " + falta);
    }

    // The words up to "$end" of the section opened at line `desde`, kept
    // when `guardar` (a few at most).
    std::vector<std::string> HastaEnd(const std::string& seccion, int desde, bool guardar = false) {
        std::vector<std::string> palabras;
        for (;;) {
            auto p = m_palabras.Siguiente();
            if (!p) {
                Truncado("falta el $end de " + Corto(seccion) + " (línea " + std::to_string(desde) + ")");
            }
            if (*p == "$end") {
                return palabras;
            }
            if (guardar) {
                // Tested before adding, so 64 words are accepted and the next one raises.
                if (palabras.size() == kPalabrasSeccion) {
                    Error(desde, Corto(seccion) + " demasiado larga");
                }
                palabras.push_back(std::move(*p));
            }
        }
    }

    // The words are joined first, so "10 us" and "10us" read the same. For that scale the exponent
    // is -6 + 3 + 2 - 1 = -2, and a time #250 becomes 2 ms.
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
        // The format allows only these three multipliers, and the count of digits serves as the
        // power of ten below: 1, 10 and 100 add 0, 1 and 2.
        if ((numero != "1" && numero != "10" && numero != "100") || u == kUnidades.end()) {
            Error(linea, "escala de tiempo no válida: \"" + Corto(texto) + "\"");
        }
        // A time t of the file is t * 10^m_exponente ms.
        m_exponente = u->second + 3 + static_cast<int>(numero.size()) - 1;
    }

    void Variable(const std::vector<std::string>& palabras, int linea) {
        // The words are the type, the width, the identifier and the name; a bit range may follow
        // as a fifth word and is ignored.
        if (palabras.size() < 4) {
            Error(linea, "declaración $var incompleta");
        }
        std::string ref = palabras[3];
        // A range written against the name, as in "Name[0]", is cut off so that the comparison
        // with our wires still matches.
        if (const auto corchete = ref.find('['); corchete != std::string::npos) {
            ref.erase(corchete);
        }
        // Signals that are not ours are entered too, with an empty list, so that Valor can tell an
        // ignored signal from an undeclared one. A repeated identifier reuses its entry and can
        // name several wires.
        const auto [id, nuevo] = m_ids.try_emplace(palabras[2]);
        if (nuevo) {
            // An estimate of what the entry costs, not its exact size; it counts once per
            // different identifier and bounds the table for a header with endless declarations.
            m_bytesDeclarados += palabras[2].size() + sizeof(std::string) + sizeof(std::vector<int>);
            if (m_bytesDeclarados > kDeclaracionesMaximas) {
                Error(linea, "demasiadas señales declaradas");
            }
        }
        for (int i = 0; i <= kSondeo; ++i) {
            // The first declaration of a name wins: a later one with the same name adds its
            // identifier but no wire.
            if (ref == NombreWire(i) && m_vistos[static_cast<std::size_t>(i)] == false) {
                m_vistos[static_cast<std::size_t>(i)] = true;
                id->second.push_back(i);
                if (i == kSondeo) {
                    m_tieneSondeo = true;
                    // With a poll wire in the file, polls count as failed until the body gives it
                    // a value; without one, m_correcto stays true throughout.
                    m_correcto = false;
                }
            }
        }
    }

    // One word of the body; false at the end of the file.
    bool Paso() {
        // Handles one word, or a whole section or a value with its identifier when these take
        // several. It calls Anotar at most once, so a pending change is never overwritten before
        // Siguiente hands it out.
        auto p = m_palabras.Siguiente();
        if (!p) {
            // The end of the file is accepted only between sections; m_bloque holds a line number,
            // which starts at 1, so 0 can mean none open.
            if (m_bloque != 0) {
                Truncado("falta el $end de " + m_nombreBloque + " (línea " + std::to_string(m_bloque) + ")");
            }
            return false;
        }
        const int linea = m_palabras.Linea();
        const std::string& w = *p;
        // Siguiente never gives an empty word, so the first character exists.
        const char c = w[0];
        if (c == '#') {
            Tiempo(w, linea);
        } else if (c == '$') {
            if (w == "$end") {
                if (m_bloque == 0) {
                    Error(linea, "$end sin sección abierta");
                }
                // Only the section's state is closed. The values inside $dumpvars and its like
                // were already applied as ordinary changes, since the loop treats them the same
                // way.
                m_bloque = 0;
            } else if (w == "$dumpvars" || w == "$dumpall" || w == "$dumpon" || w == "$dumpoff") {
                if (m_bloque != 0) {
                    Error(linea, w + " dentro de " + m_nombreBloque);
                }
                m_bloque = linea;
                m_nombreBloque = w;
            } else {
                HastaEnd(w, linea); // $comment and the like
            }
        } else if (c == '0' || c == '1' || c == 'x' || c == 'X' || c == 'z' || c == 'Z') {
            if (w.size() < 2) {
                Error(linea, "cambio sin identificador: \"" + Corto(w) + "\"");
            }
            // A scalar has its identifier attached: "1!" sets the wires of "!". The states x and z
            // count as 0.
            Valor(w.substr(1), c == '1', linea);
        } else if (c == 'b' || c == 'B' || c == 'r' || c == 'R') {
            // A vector or a real puts its identifier in the next word, which may even be on
            // another line.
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
                // Our signals are one bit wide, so only the last digit, the least significant,
                // decides: "b0110" gives 0.
                uno = valor.back() == '1';
            } else {
                char* fin = nullptr;
                const double d = std::strtod(valor.c_str(), &fin);
                // Emptiness needs its own test: for an empty text strtod stops at once on the
                // terminator, which looks like a complete number.
                if (valor.empty() || *fin != '\0') {
                    Error(linea, "valor desconocido: \"" + Corto(w) + "\"");
                }
                uno = d != 0.0;
            }
            Valor(*id, uno, m_palabras.Linea());
        } else {
            Error(linea, "valor desconocido: \"" + Corto(w) + "\"");
        }
        return true;
    }

    void Tiempo(const std::string& w, int linea) {
        // At most 19 digits: any of them fits in 64 bits.
        std::uint64_t t = 0;
        // The '#' and 1 to 19 digits.
        bool valido = w.size() >= 2 && w.size() <= 20;
        for (std::size_t k = 1; valido && k < w.size(); ++k) {
            const char d = w[k];
            valido = d >= '0' && d <= '9';
            // A character that is no digit spoils t, but valido is already false then, so the loop
            // ends and t is not used.
            t = t * 10 + static_cast<std::uint64_t>(d - '0');
        }
        if (!valido) {
            Error(linea, "tiempo no válido: \"" + Corto(w) + "\"");
        }
        // Compared in the file's own units, because rounding hides small steps back: at 1 us,
        // #1500 and then #1200 are both 1 ms.
        if (m_hayTiempo && t < m_tiempoArchivo) {
            Error(linea, "el tiempo retrocede: \"" + Corto(w) + "\"");
        }
        std::uint64_t nuevo = t;
        // At most one of the two loops runs, by the sign of the exponent. The limit is tested
        // before each multiplication, so the product cannot overflow: at 1 s the exponent is 3 and
        // #2 becomes 2000.
        for (int k = 0; k < m_exponente; ++k) {
            if (nuevo > kMsMaximo / 10) {
                Error(linea, "tiempo demasiado grande: \"" + Corto(w) + "\"");
            }
            nuevo *= 10;
        }
        // Finer scales are rounded down: at 1 us the exponent is -3 and #1999 becomes 1 ms.
        for (int k = 0; k > m_exponente; --k) {
            nuevo /= 10;
        }
        if (nuevo > kMsMaximo) {
            Error(linea, "tiempo demasiado grande: \"" + Corto(w) + "\"");
        }
        m_hayTiempo = true;
        m_tiempoArchivo = t;
        // Stamps that fall in the same millisecond are merged, and only the values at its end are
        // kept. Anotar must come before m_ms moves, since it stamps the values with the time they
        // began to hold.
        if (nuevo != m_ms) {
            Anotar();
            m_ms = nuevo;
        }
    }

    void Valor(const std::string& id, bool uno, int linea) {
        const auto it = m_ids.find(id);
        if (it == m_ids.end()) {
            Error(linea, "identificador no declarado: \"" + Corto(id) + "\"");
        }
        // The list is empty for a signal that is not ours, so its value is dropped without a
        // message.
        for (int i : it->second) {
            if (i == kSondeo) {
                m_correcto = uno;
            } else if (uno) {
                // Wire i is bit i of the image; the poll wire has no bit there and goes to
                // m_correcto instead.
                m_bits = std::uint16_t(m_bits | (1u << i));
            } else {
                m_bits = std::uint16_t(m_bits & ~(1u << i));
            }
        }
    }

    // The values that held from m_ms on, when they differ from the last kept.
    void Anotar() {
        // The first call always keeps its values, and m_ms is still 0 then, so the first change is
        // at 0 ms even when the file starts at a later time.
        const TCambio cambio{m_ms, Imagen(m_bits), m_correcto};
        if (!m_ultimo || m_ultimo->imagen != cambio.imagen || m_ultimo->correcto != cambio.correcto) {
            m_ultimo = cambio;
            m_pendiente = cambio;
        }
    }

    // What a message quotes of the file: short, and nothing a terminal would act on.
    static std::string Corto(const std::string& s) {
        // Cut before it is cleaned, so quoting a very long word costs little.
        return s.size() > 40 ? TextoSeguro(s.substr(0, 40)) + "..." : TextoSeguro(s);
    }

    std::string m_nombre;
    // Declared after m_nombre because it holds a reference to that string, which must be built
    // first and destroyed last.
    TPalabras m_palabras;
    bool m_vistaCabecera = false;
    int m_exponente = 3;                                     // 1 s when the file names no timescale
    std::unordered_map<std::string, std::vector<int>> m_ids; // every id declared: the wires of ours it names
    std::size_t m_bytesDeclarados = 0;
    std::array<bool, kSondeo + 1> m_vistos{};
    bool m_tieneSondeo = false;
    std::uint16_t m_bits = 0;
    bool m_correcto = true;
    bool m_hayTiempo = false;
    // In units of the file, unlike m_ms.
    std::uint64_t m_tiempoArchivo = 0;
    std::uint64_t m_ms = 0;
    int m_bloque = 0; // line of an open $dumpvars-like section, 0: none
    std::string m_nombreBloque;
    std::optional<TCambio> m_ultimo;    // the last change given
    std::optional<TCambio> m_pendiente; // found, not given yet
    bool m_fin = false;
};

// The header is read here, so a stream that is no VCD raises from the constructor. The stream must
// outlive the reader, which goes on reading from it.
TLectorVcd::TLectorVcd(std::istream& entrada, const std::string& nombre)
    : m_lector(std::make_unique<TLector>(entrada, nombre)) {
    m_lector->Cabecera();
}

// These are defined here, where TLector is a complete type. A move passes on the pointer and
// leaves the parser in place, so the reference from its m_palabras to its m_nombre stays valid.
TLectorVcd::~TLectorVcd() = default;
TLectorVcd::TLectorVcd(TLectorVcd&&) noexcept = default;
TLectorVcd& TLectorVcd::operator=(TLectorVcd&&) noexcept = default;

std::optional<TCambio> TLectorVcd::Siguiente() {
    return m_lector->Siguiente();
}

bool TLectorVcd::TieneSondeo() const {
    return m_lector->TieneSondeo();
}

// Final only once Siguiente has returned none; before that it is the time reached so far.
std::uint64_t TLectorVcd::Duracion() const {
    return m_lector->Ms();
}

// Keeps every change in memory, so unlike the reader itself it grows with the recording.
TGrabacion LeerVcd(std::istream& entrada, const std::string& nombre) {
    TLectorVcd lector(entrada, nombre);
    TGrabacion grabacion;
    grabacion.tieneSondeo = lector.TieneSondeo();
    while (auto cambio = lector.Siguiente()) {
        grabacion.cambios.push_back(*cambio);
    }
    // Taken after the loop, when the last time stamp has been read; it may be later than the last
    // change.
    grabacion.duracion = lector.Duracion();
    return grabacion;
}

std::unique_ptr<std::istream> AbrirVcd(const std::string& ruta) {
    // A folder opens as a stream that reads nothing: say what it is.
    std::error_code ec;
    // With an error code the check does not throw: a path that cannot be examined gives false and
    // fails at the open below, with that reason.
    if (std::filesystem::is_directory(ruta, ec)) {
        throw Exception("No se puede abrir " + TextoSeguro(ruta) + ": " + std::strerror(EISDIR));
    }
    auto entrada = std::make_unique<std::ifstream>(ruta, std::ios::binary);
    if (!*entrada) {
        throw Exception("No se puede abrir " + TextoSeguro(ruta) + ": " + std::strerror(errno));
    }
    return entrada;
}

TGrabacion LeerVcdArchivo(const std::string& ruta) {
    // Held here until LeerVcd returns, because the reader only refers to the stream.
    const auto entrada = AbrirVcd(ruta);
    return LeerVcd(*entrada, ruta);
}

} // namespace plcmon::diagnostico
