#pragma once
// The optional trace of the controller link: every frame written and every
// reply read, stamped with the driver's millisecond tick. A command-line
// switch plugs a file writer in; with no sink nothing is done at all.
#include "link/ImagenES.h"
#include "link/Resultado.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plcmon::link {

enum class Sentido : std::uint8_t {
    Escrito, // a frame put on the line
    Leido    // a reply taken from it (without its carriage return)
};

// How a reply ended; a written frame is always Completa.
enum class FinRespuesta : std::uint8_t {
    Completa,   // up to its carriage return
    Cortada,    // 48 characters and no carriage return yet
    Timeout,    // the line fell silent; the bytes are what had arrived
    Descartada, // came late, answering no frame of this exchange: thrown away
    Abandonada  // the wait was cut short (Desconectar, closing, quitting): no time-out
};

struct RegistroTraza {
    std::uint32_t ms = 0;
    Sentido sentido = Sentido::Escrito;
    std::string bytes;
    FinRespuesta fin = FinRespuesta::Completa;
    std::int32_t vuelta = -1; // a reply: ms since its frame was written (-1: none written)
};

// The line settings in force when a port opens, for sinks that reckon line time.
struct AjustesLinea {
    // Which parity, when there is one (the port's own five kinds).
    enum class Paridad : std::uint8_t { Ninguna, Impar, Par, Marca, Espacio };

    AjustesLinea() = default;
    AjustesLinea(std::string puerto_, int baudios_, int bitsDatos_, int bitsStop_,
                 Paridad paridad_ = Paridad::Par, std::string dispositivo_ = {})
        : puerto(std::move(puerto_)), baudios(baudios_), bitsDatos(bitsDatos_), bitsStop(bitsStop_),
          paridad(paridad_), dispositivo(std::move(dispositivo_)) {}

    std::string puerto; // "COM2"
    int baudios = 9600;
    int bitsDatos = 7;
    int bitsStop = 2;
    Paridad paridad = Paridad::Par; // Ninguna: no parity bit on the line
    std::string dispositivo;        // the device the port name stands for ("/dev/ttyS1"); empty: not known
};

// The one stream of what happens on the link: the trace, the diagnostics, the
// recorder, the publisher and the poll pump (the fold's input) all read it,
// none touches the port. Registrar, FinSondeo and Conexion come from the
// link thread (a replay's FinSondeo from the GUI thread), Fallo from the GUI
// thread (or, for a command that was not sent, the link thread): a sink
// guards itself and hands heavy work elsewhere.
class IEventos {
  public:
    virtual ~IEventos() = default;
    virtual void Registrar(const RegistroTraza& registro) = 0;
    // A failure met by a handler, with the operating system's detail. Sinks
    // that only want the frames can leave it alone.
    virtual void Fallo(std::uint32_t ms, const std::string& mensaje, const std::string& detalle) {
        (void)ms;
        (void)mensaje;
        (void)detalle;
    }
    // A line of the program's own about what it decided (a device it chose
    // by itself, say): no frame and no failure.
    virtual void Nota(std::uint32_t ms, const std::string& texto) {
        (void)ms;
        (void)texto;
    }
    // A poll ended: `resultado.imagen` holds its signals when it is
    // Correcto(), else MensajeDe(resultado.fallo) says why it failed. A
    // link's poll carries the generation it was asked in (it may be an older
    // one by now); a replay's, kSinGeneracion.
    virtual void FinSondeo(std::uint32_t ms, const TResultado& resultado) {
        (void)ms;
        (void)resultado;
    }
    // The port was opened (with these settings) or closed.
    virtual void Conexion(std::uint32_t ms, bool abierto, const AjustesLinea& linea) {
        (void)ms;
        (void)abierto;
        (void)linea;
    }
};

// Hands every event to each sink plugged in, in the order they were added.
// Sinks may be added and removed from any thread. A sink added while a port
// is open is told of that opening first, so a window opened mid-session
// knows the line it watches.
class TBusEventos : public IEventos {
  public:
    void Anadir(IEventos* sink);
    void Quitar(IEventos* sink);

    void Registrar(const RegistroTraza& registro) override;
    void Fallo(std::uint32_t ms, const std::string& mensaje, const std::string& detalle) override;
    void Nota(std::uint32_t ms, const std::string& texto) override;
    void FinSondeo(std::uint32_t ms, const TResultado& resultado) override;
    void Conexion(std::uint32_t ms, bool abierto, const AjustesLinea& linea) override;

  private:
    template <typename F> void Cada(F&& f) const {
        std::lock_guard lock(m_mutex);
        for (IEventos* s : m_sinks) {
            f(*s);
        }
    }
    mutable std::mutex m_mutex;
    std::vector<IEventos*> m_sinks;
    bool m_abierto = false;
    std::uint32_t m_msApertura = 0;
    AjustesLinea m_linea;
};

// `bytes` with control characters spelt out ("<CR>", "<LF>", "<NUL>", "<DEL>")
// and bytes above 127 as "<xHH>", so a trace line stays one printable line.
std::string Visible(std::string_view bytes);
// The same, but bytes above 127 are kept when `altos` is false (UTF-8 texts).
std::string Escapar(std::string_view bytes, bool altos);

// One trace line, no newline: "   1234567 -> @00SC0252*<CR>",
// "   1234580 <- @00SC0050*", with " [cortada]" or " [timeout]" when a
// reply did not end with its carriage return, " [descartada]" for what a
// later exchange threw away.
std::string FormatearLinea(const RegistroTraza& registro);

// "completa", "cortada", "timeout", "descartada", "abandonada": the word
// the trace marks a reply with (a complete one goes unmarked).
const char* NombreFin(FinRespuesta fin);

// The time stamp every trace line starts with: ms right-aligned in 10.
std::string Sello(std::uint32_t ms);

// "   1234567 == texto" and the like: a line of the program's own (a start,
// a note) with its mark, not a frame nor a failure.
std::string FormatearNota(std::uint32_t ms, std::string_view marca, std::string_view texto);

// "   1234567 !! mensaje (detalle)"; the detail part only when there is one.
// Both are UTF-8: only their control characters are spelt out.
std::string FormatearFallo(std::uint32_t ms, std::string_view mensaje, std::string_view detalle);

} // namespace plcmon::link
