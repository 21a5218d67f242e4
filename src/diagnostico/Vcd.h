#pragma once
// Recordings of the thirteen signals as a value change dump (IEEE 1364):
// one 1-bit wire per field of the I/O image under the field's name, plus
// `SondeoCorrecto`, 1 while polls succeed. Times are ms from the start of
// the recording.
#include "link/ImagenES.h"

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plcmon::diagnostico {

inline constexpr const char* kWireSondeo = "SondeoCorrecto";

// The signals as bits in BitsES() order (bit 0: EntradaMarcha).
std::uint16_t Bits(const link::TImagenES& imagen);
link::TImagenES Imagen(std::uint16_t bits);

// The text of a dump, produced piece by piece; the owner puts it in a file.
class TEscritorVcd {
  public:
    // The header and the values at time 0 (all 0 until the first poll).
    std::string Cabecera(const std::string& fecha) const;
    // The changes a poll brings at `ms` since the start; empty when nothing
    // changed. Times never go back: an earlier `ms` is written at the last one.
    std::string Cambio(std::uint64_t ms, const link::TImagenES& imagen, bool correcto);
    // A failed poll or a closed port: the signals hold, the poll wire drops.
    std::string SinSondeo(std::uint64_t ms);
    // The end of the recording: its last time, so a viewer shows the last values' length.
    std::string Fin(std::uint64_t ms);

  private:
    std::string Sello(std::uint64_t ms);
    std::uint16_t m_bits = 0;
    bool m_correcto = false;
    std::uint64_t m_ultimo = 0;
};

// A recording as read back: the values from each change on, in time order.
struct TCambio {
    std::uint64_t ms = 0;
    link::TImagenES imagen;
    bool correcto = true;
    bool operator==(const TCambio&) const = default;
};

struct TGrabacion {
    std::vector<TCambio> cambios; // the first at 0 holds the values at the start
    std::uint64_t duracion = 0;   // ms, the last time in the file
    bool tieneSondeo = false;     // the file had a SondeoCorrecto wire
};

// Reads a dump as it goes, in bounded memory: the header when made, then
// one change at a time, in time order. Any VCD with some of the wire names:
// missing wires read 0 (a missing SondeoCorrecto reads 1), other wires are
// ignored, any timescale. A file that is not a valid dump raises Exception
// "FILE, línea N: what is wrong" (the name and the words quoted made safe
// for a terminal); a line longer than any dump has, at once.
class TLectorVcd {
  public:
    // `entrada` must outlive the reader.
    TLectorVcd(std::istream& entrada, const std::string& nombre);
    ~TLectorVcd();
    TLectorVcd(TLectorVcd&&) noexcept;
    TLectorVcd& operator=(TLectorVcd&&) noexcept;

    // The values from the next change on; none once the file is over. The
    // first is at 0 and holds the values at the start.
    std::optional<TCambio> Siguiente();
    bool TieneSondeo() const;
    // The last time read: the recording's length once Siguiente gave none.
    std::uint64_t Duracion() const;

  private:
    class TLector;
    std::unique_ptr<TLector> m_lector;
};

// A whole dump in memory (tests, the fuzz target; a replay reads as it plays).
TGrabacion LeerVcd(std::istream& entrada, const std::string& nombre);
TGrabacion LeerVcdArchivo(const std::string& ruta);
// The file to read, or Exception naming it.
std::unique_ptr<std::istream> AbrirVcd(const std::string& ruta);

} // namespace plcmon::diagnostico
