#include "diagnostico/Grabador.h"

#include "diagnostico/Csv.h"
#include "platform/Exception.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include <unistd.h>

namespace plcmon::diagnostico {

namespace {

constexpr std::size_t kBytesCsv = 4096; // of one frame or reply, in the CSV
constexpr std::size_t kCola = 200000;   // events waiting for the writer at most
constexpr auto kPaso = std::chrono::milliseconds(200);

std::FILE* Crear(const std::string& ruta) {
    std::FILE* f = std::fopen(ruta.c_str(), "wb");
    if (f == nullptr) {
        const std::string causa = std::strerror(errno);
        throw Exception("No se puede crear " + ruta + ": " + causa, causa);
    }
    return f;
}

std::string Fecha() {
    const std::time_t ahora = std::time(nullptr);
    std::tm tm{};
    localtime_r(&ahora, &tm);
    char texto[64];
    std::strftime(texto, sizeof texto, "%Y-%m-%d %H:%M:%S", &tm);
    return texto;
}

} // namespace

std::string TGrabador::RutaCsv(const std::string& rutaVcd) {
    const std::string ext = ".vcd";
    if (rutaVcd.size() > ext.size()) {
        std::string fin = rutaVcd.substr(rutaVcd.size() - ext.size());
        for (char& c : fin) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (fin == ext) {
            return rutaVcd.substr(0, rutaVcd.size() - ext.size()) + ".csv";
        }
    }
    return rutaVcd + ".csv";
}

std::unique_ptr<TGrabador> TGrabador::EnArchivo(const std::string& rutaVcd, std::uint32_t inicioMs) {
    std::FILE* vcd = Crear(rutaVcd);
    std::FILE* csv = nullptr;
    try {
        csv = Crear(RutaCsv(rutaVcd));
    } catch (...) {
        std::fclose(vcd);
        throw;
    }
    return std::unique_ptr<TGrabador>(new TGrabador(vcd, csv, true, inicioMs));
}

std::unique_ptr<TGrabador> TGrabador::Aparte(std::uint32_t inicioMs) {
    std::FILE* vcd = std::tmpfile();
    std::FILE* csv = vcd != nullptr ? std::tmpfile() : nullptr;
    if (csv == nullptr) {
        const std::string causa = std::strerror(errno);
        if (vcd != nullptr) {
            std::fclose(vcd);
        }
        throw Exception("No se puede grabar: " + causa, causa);
    }
    return std::unique_ptr<TGrabador>(new TGrabador(vcd, csv, false, inicioMs));
}

TGrabador::TGrabador(std::FILE* vcd, std::FILE* csv, bool sincronizar, std::uint32_t inicioMs)
    : m_vcd(vcd), m_csv(csv), m_sincronizar(sincronizar), m_ultimoEvento(inicioMs), m_ultimoCrudo(inicioMs) {
    Salida(m_vcd, m_escritor.Cabecera(Fecha()));
    Salida(m_csv, CabeceraCsv());
    std::fflush(m_vcd);
    std::fflush(m_csv);
    m_hilo = std::thread([this] { Escribir(); });
}

TGrabador::~TGrabador() {
    Terminar(UltimoEvento());
    std::fclose(m_vcd);
    std::fclose(m_csv);
}

void TGrabador::Poner(TEvento evento) {
    std::lock_guard lock(m_mutex);
    if (m_terminado) {
        return;
    }
    if (m_cola.size() >= kCola) {
        // The writer cannot keep up (a stalled disk): drop rather than grow without end.
        m_desbordado = true;
        return;
    }
    if (static_cast<std::int32_t>(evento.ms - m_ultimoEvento) > 0) {
        m_ultimoEvento = evento.ms;
    }
    m_cola.push_back(std::move(evento));
}

void TGrabador::Registrar(const link::RegistroTraza& registro) {
    Poner({TEvento::Tipo::Linea, registro.ms, LineaDe(registro, kBytesCsv), {}, false});
}

void TGrabador::Fallo(std::uint32_t ms, const std::string& mensaje, const std::string& detalle) {
    Poner({TEvento::Tipo::Linea, ms, LineaDeFallo(ms, mensaje, detalle, kBytesCsv), {}, false});
}

void TGrabador::FinSondeo(std::uint32_t ms, bool correcto, const link::TImagenES& imagen,
                          const std::string&) {
    Poner({TEvento::Tipo::Sondeo, ms, {}, imagen, correcto});
}

void TGrabador::Conexion(std::uint32_t ms, bool abierto, const link::AjustesLinea&) {
    if (!abierto) {
        Poner({TEvento::Tipo::Cierre, ms, {}, {}, false});
    }
}

void TGrabador::Terminar(std::uint32_t finMs) {
    {
        std::lock_guard lock(m_mutex);
        if (m_terminado) {
            return;
        }
        m_cola.push_back({TEvento::Tipo::Fin, finMs, {}, {}, false});
        m_terminado = true;
    }
    m_cv.notify_one();
    m_hilo.join();
}

bool TGrabador::Terminado() const {
    std::lock_guard lock(m_mutex);
    return m_terminado;
}

std::string TGrabador::Error() const {
    std::lock_guard lock(m_mutex);
    return m_error;
}

// ms since the start on a 64-bit count, across the tick's wrap. An event a
// moment older than the last (a failure stamped on the GUI thread) keeps its
// own time in the CSV; the VCD writer never goes back.
std::uint64_t TGrabador::Relativo(std::uint32_t ms) {
    const auto d = static_cast<std::int32_t>(ms - m_ultimoCrudo);
    if (d >= 0) {
        m_ultimo += static_cast<std::uint32_t>(d);
        m_ultimoCrudo = ms;
        return m_ultimo;
    }
    const auto atras = static_cast<std::uint64_t>(-static_cast<std::int64_t>(d));
    return atras > m_ultimo ? 0 : m_ultimo - atras;
}

void TGrabador::Salida(std::FILE* f, const std::string& texto) {
    if (texto.empty()) {
        return;
    }
    if (std::fwrite(texto.data(), 1, texto.size(), f) != texto.size()) {
        std::lock_guard lock(m_mutex);
        if (m_error.empty()) {
            m_error = std::string("Error al escribir la grabación: ") + std::strerror(errno);
        }
    }
}

void TGrabador::Escribir() {
    std::vector<TEvento> lote;
    auto ultimoDisco = std::chrono::steady_clock::now();
    for (bool fin = false; !fin;) {
        {
            std::unique_lock lock(m_mutex);
            m_cv.wait_for(lock, kPaso, [this] { return m_terminado; });
            lote.swap(m_cola);
        }
        if (lote.empty()) {
            continue;
        }
        std::string vcd, csv;
        for (const TEvento& e : lote) {
            const std::uint64_t t = Relativo(e.ms);
            switch (e.tipo) {
            case TEvento::Tipo::Linea:
                csv += FilaCsv(t, e.linea);
                break;
            case TEvento::Tipo::Sondeo:
                vcd += e.correcto ? m_escritor.Cambio(t, e.imagen, true) : m_escritor.SinSondeo(t);
                break;
            case TEvento::Tipo::Cierre:
                vcd += m_escritor.SinSondeo(t);
                break;
            case TEvento::Tipo::Fin:
                vcd += m_escritor.Fin(t);
                fin = true;
                break;
            }
        }
        lote.clear();
        Salida(m_vcd, vcd);
        Salida(m_csv, csv);
        // Whole lines reach the file, so a crash leaves a dump that ends cleanly.
        std::fflush(m_vcd);
        std::fflush(m_csv);
        const auto ahora = std::chrono::steady_clock::now();
        if (m_sincronizar && (fin || ahora - ultimoDisco >= std::chrono::seconds(1))) {
            ::fdatasync(fileno(m_vcd));
            ::fdatasync(fileno(m_csv));
            ultimoDisco = ahora;
        }
    }
    std::lock_guard lock(m_mutex);
    if (m_desbordado && m_error.empty()) {
        m_error = "La grabación no pudo seguir el ritmo: faltan sucesos";
    }
}

std::uint32_t TGrabador::UltimoEvento() const {
    std::lock_guard lock(m_mutex);
    return m_ultimoEvento;
}

void TGrabador::Guardar(const std::string& rutaVcd) {
    Terminar(UltimoEvento());
    auto copiar = [](std::FILE* desde, const std::string& ruta) {
        std::FILE* hacia = Crear(ruta);
        std::rewind(desde);
        char bloque[65536];
        bool bien = true;
        std::size_t n;
        while ((n = std::fread(bloque, 1, sizeof bloque, desde)) > 0) {
            bien = bien && std::fwrite(bloque, 1, n, hacia) == n;
        }
        bien = bien && !std::ferror(desde);
        const int cierre = std::fclose(hacia);
        std::fseek(desde, 0, SEEK_END);
        if (!bien || cierre != 0) {
            const std::string causa = std::strerror(errno);
            throw Exception("No se puede escribir " + ruta + ": " + causa, causa);
        }
    };
    copiar(m_vcd, rutaVcd);
    copiar(m_csv, RutaCsv(rutaVcd));
}

} // namespace plcmon::diagnostico
