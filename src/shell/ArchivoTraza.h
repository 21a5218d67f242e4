#pragma once
// The --trace sink: one line per frame, reply and failure, to a file or to
// standard error. The link thread and the GUI thread both write to it, so
// each line goes out whole, under a lock, in one write. A writer never waits
// for a slow or stalled reader: a line the output cannot take at once is
// counted as lost, and the count is written once it can take lines again.
// A write that fails for good (a closed pipe, a full disk) ends the trace,
// not the program, and is reported once on standard error.
#include "link/Eventos.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace plcmon::shell {

class TArchivoTraza : public link::IEventos {
  public:
    TArchivoTraza() = default;
    ~TArchivoTraza() override;
    TArchivoTraza(const TArchivoTraza&) = delete;
    TArchivoTraza& operator=(const TArchivoTraza&) = delete;

    // Empty path: standard error. Never blocks: a fifo that nobody reads
    // fails at once. False when the trace cannot be written; Error() then
    // says why, with the system's reason.
    bool Abrir(const std::string& ruta);
    bool Activa() const;
    std::string Error() const;

    void Registrar(const link::RegistroTraza& registro) override;
    void Fallo(std::uint32_t ms, const std::string& mensaje, const std::string& detalle) override;
    void Nota(std::uint32_t ms, const std::string& texto) override;
    void Linea(const std::string& linea);

    // Lines the output could not take, in all.
    long Perdidas() const;
    // Where the end of the trace is told (tests); by default standard error,
    // unless the trace itself goes there.
    void SetAviso(std::function<void(const std::string&)> aviso);

  private:
    // Writes what the output takes at once; false when it took less.
    bool Escribir(const std::string& texto);
    void Romper(int err);

    mutable std::mutex m_mutex;
    int m_fd = -1;
    bool m_propio = false;         // m_fd is ours to close
    bool m_roto = false;           // a write failed for good: nothing more is written
    bool m_lineaAbierta = false;   // a line went out cut short: the next starts on a new line
    long m_perdidasPendientes = 0; // lost since the last line that went out
    long m_perdidas = 0;
    std::string m_ruta;
    std::string m_error;
    std::function<void(const std::string&)> m_aviso;
};

} // namespace plcmon::shell
