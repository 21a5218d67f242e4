/*
 * Writes the trace line by line to a file, a fifo or standard error without waiting for a slow
 * reader. Abrir comes first; until it succeeds lines are dropped. Registrar, Fallo and Nota format
 * their text and hand it to Linea, which takes the mutex and calls Escribir. Lines the output has
 * no room for are counted, and a note with the count goes ahead of the next line; a real write
 * error goes to Romper, which ends the trace for good.
 */
#include "shell/ArchivoTraza.h"

#include "platform/TextoSeguro.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plcmon::shell {

namespace {

std::string Razon(int err) {
    return std::strerror(err);
}

void AvisarEnStderr(const std::string& texto) {
    const std::string linea = "plcmon: " + texto + "\n";
    (void)!::write(STDERR_FILENO, linea.data(), linea.size()); // nothing left to tell if this fails too
}

} // namespace

TArchivoTraza::~TArchivoTraza() {
    // Standard error belongs to the process, so only a descriptor that Abrir opened itself is
    // closed.
    if (m_propio && m_fd >= 0) {
        ::close(m_fd);
    }
}

bool TArchivoTraza::Abrir(const std::string& ruta) {
    std::lock_guard lock(m_mutex);
    m_ruta = ruta.empty() ? std::string("standard error") : ruta;
    if (ruta.empty()) {
        // Asks for the flags only to learn whether descriptor 2 is open at all.
        if (::fcntl(STDERR_FILENO, F_GETFL) < 0) {
            m_error = "cannot write the trace to standard error: " + Razon(errno);
            return false;
        }
        m_fd = STDERR_FILENO;
        return true;
    }
    // O_NONBLOCK: opening a fifo for writing would otherwise wait for a
    // reader for ever. It stays on, so a reader that stops reading costs
    // lines, never the program.
    int fd;
    do {
        fd = ::open(ruta.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // Kept aside because the stat() below may overwrite errno.
        const int err = errno;
        struct stat st = {};
        // ENXIO is how a non-blocking open for writing reports a fifo without a reader.
        if (err == ENXIO && ::stat(ruta.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
            m_error = "cannot write the trace to " + TextoSeguro(ruta) +
                      ": no program is reading that fifo (" + Razon(err) + "); start the reader first";
        } else {
            m_error = "cannot write the trace to " + TextoSeguro(ruta) + ": " + Razon(err);
        }
        return false;
    }
    m_fd = fd;
    m_propio = true;
    return true;
}

bool TArchivoTraza::Activa() const {
    std::lock_guard lock(m_mutex);
    // A full output still counts as active; only a failed write ends it.
    return m_fd >= 0 && !m_roto;
}

std::string TArchivoTraza::Error() const {
    std::lock_guard lock(m_mutex);
    return m_error;
}

long TArchivoTraza::Perdidas() const {
    std::lock_guard lock(m_mutex);
    return m_perdidas;
}

void TArchivoTraza::SetAviso(std::function<void(const std::string&)> aviso) {
    std::lock_guard lock(m_mutex);
    m_aviso = std::move(aviso);
}

void TArchivoTraza::Romper(int err) {
    m_roto = true;
    m_error = "the trace to " + TextoSeguro(m_ruta) + " stops here: " + Razon(err);
    // The callback runs with m_mutex held, so it must not wait for a thread that is using this
    // trace. Without one the message goes to standard error, unless that is the very output that
    // failed.
    if (m_aviso) {
        m_aviso(m_error);
    } else if (m_fd != STDERR_FILENO) {
        AvisarEnStderr(m_error);
    }
}

// Call with m_mutex held. False has two meanings, told apart by m_roto: clear, the output is full
// and the line is lost; set, the trace is over.
bool TArchivoTraza::Escribir(const std::string& texto) {
    std::size_t hecho = 0;
    while (hecho < texto.size()) {
        // Standard error is shared with whoever started us, so it keeps its
        // blocking mode; a look first keeps the write from waiting.
        pollfd p = {m_fd, POLLOUT, 0};
        int listo;
        do {
            listo = ::poll(&p, 1, 0);
        } while (listo < 0 && errno == EINTR);
        if (listo == 0 || (listo == 1 && (p.revents & (POLLOUT | POLLERR | POLLHUP | POLLNVAL)) == 0)) {
            break; // full; an error or a hang-up is left for the write to report
        }
        const ssize_t n = ::write(m_fd, texto.data() + hecho, texto.size() - hecho);
        if (n > 0) {
            hecho += std::size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            // A write that returns 0 sets no errno, so EIO stands for it.
            Romper(n < 0 ? errno : EIO);
            return false;
        }
    }
    if (hecho < texto.size()) {
        // When nothing went out the flag keeps its earlier value. If "abc\n" stops after "ab", the
        // line is open and the next text must begin with a newline.
        if (hecho > 0) {
            m_lineaAbierta = texto[hecho - 1] != '\n';
        }
        return false;
    }
    m_lineaAbierta = false;
    return true;
}

void TArchivoTraza::Linea(const std::string& linea) {
    std::lock_guard lock(m_mutex);
    if (m_fd < 0 || m_roto) {
        return;
    }
    if (m_perdidasPendientes > 0 || m_lineaAbierta) {
        std::string nota = m_lineaAbierta ? "\n" : "";
        if (m_perdidasPendientes > 0) {
            nota += std::string(10, ' ') + " .. " + std::to_string(m_perdidasPendientes) +
                    (m_perdidasPendientes == 1 ? " line" : " lines") +
                    " of the trace lost: the output was not being read\n";
        }
        // If the note does not fit, the current line is not tried and joins the count: 3 pending
        // become 4.
        if (!Escribir(nota)) {
            if (!m_roto) {
                ++m_perdidasPendientes;
                ++m_perdidas;
            }
            return;
        }
        // Cleared only once the whole note is out; m_perdidas keeps the total.
        m_perdidasPendientes = 0;
    }
    if (!Escribir(linea + '\n') && !m_roto) {
        ++m_perdidasPendientes;
        ++m_perdidas;
    }
}

void TArchivoTraza::Registrar(const link::RegistroTraza& registro) {
    Linea(link::FormatearLinea(registro));
}

void TArchivoTraza::Fallo(std::uint32_t ms, const std::string& mensaje, const std::string& detalle) {
    Linea(link::FormatearFallo(ms, mensaje, detalle));
}

void TArchivoTraza::Nota(std::uint32_t ms, const std::string& texto) {
    Linea(link::FormatearNota(ms, "==", texto));
}

} // namespace plcmon::shell
