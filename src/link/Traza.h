#pragma once
// The optional trace of the controller link: every frame written and every
// reply read, stamped with the driver's millisecond tick. A command-line
// switch plugs a file writer in; with no sink nothing is done at all.
#include <cstdint>
#include <string>
#include <string_view>

namespace plcmon::link {

enum class Sentido : std::uint8_t {
    Escrito, // a frame put on the line
    Leido    // a reply taken from it (without its carriage return)
};

// How a reply ended; a written frame is always Completa.
enum class FinRespuesta : std::uint8_t {
    Completa, // up to its carriage return
    Cortada,  // 48 characters and no carriage return yet
    Timeout   // the line fell silent; the bytes are what had arrived
};

struct RegistroTraza {
    std::uint32_t ms = 0;
    Sentido sentido = Sentido::Escrito;
    std::string bytes;
    FinRespuesta fin = FinRespuesta::Completa;
    std::int32_t vuelta = -1; // a reply: ms since its frame was written (-1: none written)
};

class ITraza {
public:
    virtual ~ITraza() = default;
    virtual void Registrar(const RegistroTraza& registro) = 0;
    // A failure met by a handler, with the operating system's detail. Sinks
    // that only want the frames can leave it alone.
    virtual void Fallo(std::uint32_t ms, const std::string& mensaje, const std::string& detalle) {
        (void)ms;
        (void)mensaje;
        (void)detalle;
    }
};

// `bytes` with control characters spelt out ("<CR>", "<LF>", "<NUL>", "<DEL>")
// and bytes above 127 as "<xHH>", so a trace line stays one printable line.
std::string Visible(std::string_view bytes);

// One trace line, no newline: "   1234567 -> @00SC0252*<CR>",
// "   1234580 <- @00SC0050*", with " [cortada]" or " [timeout]" when a
// reply did not end with its carriage return.
std::string FormatearLinea(const RegistroTraza& registro);

// "   1234567 !! mensaje (detalle)"; the detail part only when there is one.
// Both are UTF-8: only their control characters are spelt out.
std::string FormatearFallo(std::uint32_t ms, std::string_view mensaje, std::string_view detalle);

} // namespace plcmon::link
