#include "diagnostico/Grabador.h"

#include "diagnostico/Csv.h"
#include "platform/Exception.h"
#include "platform/TextoSeguro.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plcmon::diagnostico {

namespace {

constexpr std::size_t kBytesCsv = 4096; // of one frame or reply, in the CSV
constexpr std::size_t kCola = 200000;   // events waiting for the writer at most
constexpr auto kPaso = std::chrono::milliseconds(200);

std::mutex g_mutexComun;
TGrabador::TAvisoFallo g_avisoComun;

std::string Causa(int error) {
    char texto[256];
    return ::strerror_r(error, texto, sizeof texto); // GNU: the text, maybe not in `texto`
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

// One file of a recording behind its descriptor, every write checked. What
// is in it always ends at a whole line: a write that fails cuts the file
// back to the last line it got whole, and nothing is written after, so the
// space that comes back later never glues a new line to a cut one.
class TArchivoGrabacion {
  public:
    TArchivoGrabacion(int fd, std::string nombre, bool sincronizar)
        : m_fd(fd), m_nombre(std::move(nombre)), m_sincronizar(sincronizar) {}
    ~TArchivoGrabacion() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    TArchivoGrabacion(const TArchivoGrabacion&) = delete;
    TArchivoGrabacion& operator=(const TArchivoGrabacion&) = delete;

    // A named file to write, or Exception naming it.
    static std::unique_ptr<TArchivoGrabacion> Crear(const std::string& ruta) {
        const int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) {
            const std::string causa = Causa(errno);
            throw Exception("No se puede crear " + TextoSeguro(ruta) + ": " + causa, causa);
        }
        return std::make_unique<TArchivoGrabacion>(fd, ruta, true);
    }

    // An unnamed file in the temporary folder, gone with the program.
    static std::unique_ptr<TArchivoGrabacion> Temporal() {
        const char* tmp = std::getenv("TMPDIR");
        const std::string dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
        int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0) {
            // A file system without O_TMPFILE: a named one, unlinked at once.
            std::string plantilla = dir + "/plcmon-XXXXXX";
            fd = ::mkostemp(plantilla.data(), O_CLOEXEC);
            if (fd >= 0) {
                ::unlink(plantilla.c_str());
            }
        }
        const std::string nombre = dir + " (archivo temporal)";
        if (fd < 0) {
            const std::string causa = Causa(errno);
            throw Exception("No se pudo grabar: " + TextoSeguro(nombre) + ": " + causa, causa);
        }
        return std::make_unique<TArchivoGrabacion>(fd, nombre, false);
    }

    // Appends `texto`; false when it failed (then and ever after).
    bool Anadir(std::string_view texto) {
        if (m_error != 0) {
            return false;
        }
        std::size_t hecho = 0;
        while (hecho < texto.size()) {
            const ssize_t n = ::write(m_fd, texto.data() + hecho, texto.size() - hecho);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                const int error = errno;
                const auto fin = texto.substr(0, hecho).rfind('\n');
                Cortar(error, fin == std::string_view::npos ? m_finLinea : m_longitud + fin + 1);
                return false;
            }
            hecho += static_cast<std::size_t>(n);
        }
        if (const auto fin = texto.rfind('\n'); fin != std::string_view::npos) {
            m_finLinea = m_longitud + fin + 1;
        }
        m_longitud += texto.size();
        return true;
    }

    // A named file to the disk; false when it failed: the file is then cut
    // back to what last reached the disk for sure.
    bool Sincronizar() {
        if (m_error != 0) {
            return false;
        }
        if (!m_sincronizar) {
            return true;
        }
        if (::fdatasync(m_fd) != 0 && errno != EINVAL && errno != EROFS) { // those two: nothing to sync
            Cortar(errno, m_sincronizado);
            return false;
        }
        m_sincronizado = m_longitud;
        return true;
    }

    bool Cerrar() {
        const int fd = std::exchange(m_fd, -1);
        if (fd >= 0 && ::close(fd) != 0 && errno != EINTR && m_error == 0) {
            m_error = errno;
            return false;
        }
        return m_error == 0;
    }

    // This file written to `hacia`, line by line as it is. Exception when
    // either fails; `hacia` then ends at its last whole line.
    void CopiarA(TArchivoGrabacion& hacia) const {
        std::vector<char> bloque(65536);
        for (std::uint64_t desde = 0; desde < m_longitud;) {
            const ssize_t n = ::pread(m_fd, bloque.data(), bloque.size(), static_cast<off_t>(desde));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                const std::string causa = n < 0 ? Causa(errno) : "se acabó antes de tiempo";
                throw Exception("No se pudo leer la grabación: " + TextoSeguro(m_nombre) + ": " + causa,
                                causa);
            }
            const std::string_view texto(bloque.data(),
                                         std::min<std::uint64_t>(std::uint64_t(n), m_longitud - desde));
            if (!hacia.Anadir(texto)) {
                break;
            }
            desde += texto.size();
        }
        hacia.Sincronizar();
        hacia.Cerrar();
        if (hacia.m_error != 0) {
            throw Exception(hacia.Mensaje(), Causa(hacia.m_error));
        }
    }

    int Error() const { return m_error; }
    // A plain file (not a device, a fifo or a socket).
    bool Regular() const {
        struct stat st {};
        return ::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode);
    }
    std::string Mensaje() const {
        return "No se pudo grabar: " + TextoSeguro(m_nombre) + ": " + Causa(m_error);
    }

  private:
    void Cortar(int error, std::uint64_t longitud) {
        m_error = error;
        // A device or a pipe cannot be cut: what it took stays.
        if (::ftruncate(m_fd, static_cast<off_t>(longitud)) == 0) {
            m_longitud = longitud;
            m_finLinea = std::min(m_finLinea, longitud);
            m_sincronizado = std::min(m_sincronizado, longitud);
        }
    }

    int m_fd;
    const std::string m_nombre;
    const bool m_sincronizar;
    int m_error = 0;
    std::uint64_t m_longitud = 0;     // bytes written
    std::uint64_t m_finLinea = 0;     // where the last whole line ends
    std::uint64_t m_sincronizado = 0; // bytes known to be on the disk
};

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

std::unique_ptr<TGrabador> TGrabador::EnArchivo(const std::string& rutaVcd, std::uint32_t inicioMs,
                                                Reloj::time_point inicioHora) {
    return EnArchivos(rutaVcd, RutaCsv(rutaVcd), inicioMs, inicioHora);
}

std::unique_ptr<TGrabador> TGrabador::EnArchivos(const std::string& rutaVcd, const std::string& rutaCsv,
                                                 std::uint32_t inicioMs, Reloj::time_point inicioHora) {
    // A recording that cannot start leaves no empty files behind (only
    // plain files: never a device such as /dev/full).
    auto vcd = TArchivoGrabacion::Crear(rutaVcd);
    const bool borrarVcd = vcd->Regular();
    try {
        auto csv = TArchivoGrabacion::Crear(rutaCsv);
        const bool borrarCsv = csv->Regular();
        try {
            return std::unique_ptr<TGrabador>(
                new TGrabador(std::move(vcd), std::move(csv), inicioMs, inicioHora));
        } catch (...) {
            if (borrarCsv) {
                ::unlink(rutaCsv.c_str());
            }
            throw;
        }
    } catch (...) {
        if (borrarVcd) {
            ::unlink(rutaVcd.c_str());
        }
        throw;
    }
}

std::unique_ptr<TGrabador> TGrabador::Aparte(std::uint32_t inicioMs, Reloj::time_point inicioHora) {
    auto vcd = TArchivoGrabacion::Temporal();
    auto csv = TArchivoGrabacion::Temporal();
    return std::unique_ptr<TGrabador>(new TGrabador(std::move(vcd), std::move(csv), inicioMs, inicioHora));
}

TGrabador::TGrabador(std::unique_ptr<TArchivoGrabacion> vcd, std::unique_ptr<TArchivoGrabacion> csv,
                     std::uint32_t inicioMs, Reloj::time_point inicioHora)
    : m_vcd(std::move(vcd)), m_csv(std::move(csv)), m_inicioHora(inicioHora), m_ultimoEvento(inicioMs),
      m_ultimoCrudo(inicioMs) {
    // A recording that cannot even start says so to whoever asked for it.
    if (!Salida(m_escritor.Cabecera(Fecha()), CabeceraCsv(), true)) {
        throw Exception(m_error, Causa(m_vcd->Error() != 0 ? m_vcd->Error() : m_csv->Error()));
    }
    m_enMarcha = true;
    m_hilo = std::thread([this] { Escribir(); });
}

TGrabador::~TGrabador() {
    Terminar(UltimoEvento());
}

void TGrabador::SetAvisoComun(TAvisoFallo aviso) {
    std::lock_guard lock(g_mutexComun);
    g_avisoComun = std::move(aviso);
}

void TGrabador::Poner(TEvento evento) {
    std::lock_guard lock(m_mutex);
    if (m_terminado || m_fallido) {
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
    Poner({TEvento::Tipo::Linea, registro.ms, FilaDe(registro, kBytesCsv), {}, false});
}

void TGrabador::Fallo(std::uint32_t ms, const std::string& mensaje, const std::string& detalle) {
    Poner({TEvento::Tipo::Linea, ms, FilaDeFallo(ms, mensaje, detalle, kBytesCsv), {}, false});
}

void TGrabador::FinSondeo(std::uint32_t ms, const link::TResultado& resultado) {
    Poner({TEvento::Tipo::Sondeo, ms, {}, resultado.imagen, resultado.Correcto()});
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
    return m_terminado || m_fallido;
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

bool TGrabador::Salida(const std::string& vcd, const std::string& csv, bool sincronizar) {
    {
        std::lock_guard lock(m_mutex);
        if (m_fallido) {
            return false;
        }
    }
    for (TArchivoGrabacion* a : {m_vcd.get(), m_csv.get()}) {
        const std::string& texto = a == m_vcd.get() ? vcd : csv;
        if ((!texto.empty() && !a->Anadir(texto)) || (sincronizar && !a->Sincronizar())) {
            Fallar(*a);
            return false;
        }
    }
    return true;
}

// The recording ends here, both files at their last whole line, and
// whoever listens hears it once.
void TGrabador::Fallar(const TArchivoGrabacion& archivo) {
    const std::string mensaje = archivo.Mensaje();
    {
        std::lock_guard lock(m_mutex);
        m_fallido = true; // what is queued still goes through the writer, unwritten: the end is in it
        m_error = mensaje;
    }
    if (!m_enMarcha) {
        return; // the start failed: the exception says it
    }
    std::lock_guard comun(g_mutexComun);
    if (g_avisoComun) {
        g_avisoComun(mensaje, Causa(archivo.Error()));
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
                csv += FilaCsv(t, HoraCsv(m_inicioHora + std::chrono::milliseconds(t)), e.linea);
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
        // Whole lines reach the file, so a crash leaves a dump that ends cleanly.
        const auto ahora = std::chrono::steady_clock::now();
        const bool disco = fin || ahora - ultimoDisco >= std::chrono::seconds(1);
        Salida(vcd, csv, disco);
        if (disco) {
            ultimoDisco = ahora;
        }
    }
    std::lock_guard lock(m_mutex);
    if (m_desbordado && !m_fallido && m_error.empty()) {
        m_error = "La grabación no pudo seguir el ritmo: faltan sucesos";
    }
}

std::uint32_t TGrabador::UltimoEvento() const {
    std::lock_guard lock(m_mutex);
    return m_ultimoEvento;
}

void TGrabador::Guardar(const std::string& rutaVcd) {
    Terminar(UltimoEvento());
    // A recording that failed aside still saves what it holds: whole lines.
    auto vcd = TArchivoGrabacion::Crear(rutaVcd);
    m_vcd->CopiarA(*vcd);
    auto csv = TArchivoGrabacion::Crear(RutaCsv(rutaVcd));
    m_csv->CopiarA(*csv);
}

} // namespace plcmon::diagnostico
