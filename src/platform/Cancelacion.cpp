/*
 * Keeps a cancel request twice, as a flag to test and as an eventfd count that wakes poll().
 */
#include "platform/Cancelacion.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/eventfd.h>
#include <unistd.h>

namespace plcmon::platform {

Cancelacion::Cancelacion() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (m_fd < 0) {
        std::perror("plcmon: cancel eventfd");
        std::abort(); // without it a silent line could not be left at once
    }
}

Cancelacion::~Cancelacion() {
    ::close(m_fd);
}

void Cancelacion::Cancelar() {
    // Repeated cancels stop here, so the count stays at 1.
    if (m_pendiente.exchange(true, std::memory_order_acq_rel)) {
        return;
    }
    const std::uint64_t uno = 1;
    ssize_t r;
    do {
        r = ::write(m_fd, &uno, sizeof uno);
    } while (r < 0 && errno == EINTR);
}

void Cancelacion::Rearmar() {
    std::uint64_t cuenta;
    // The first read zeroes the count; the next fails with EAGAIN and ends the loop.
    while (::read(m_fd, &cuenta, sizeof cuenta) > 0 || errno == EINTR) {
    }
    m_pendiente.store(false, std::memory_order_release);
}

} // namespace plcmon::platform
