/*
 * Sets up the pair in a fixed order: master opened, granted and unlocked, slave opened by name,
 * then raw mode on both descriptors, so a client that opens Esclavo() later finds the settings
 * already made.
 */
#include "PtyPar.h"

#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace plcmon::bench {

void HacerCruda(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        // A blocking read returns once one byte is there and never times out.
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        tcsetattr(fd, TCSANOW, &t);
    }
}

PtyPar::PtyPar() {
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
        std::perror("bench: posix_openpt");
        std::exit(1);
    }
    const char* nombre = ptsname(m_master);
    if (nombre == nullptr) {
        std::perror("bench: ptsname");
        std::exit(1);
    }
    // Copied because ptsname returns storage that a later call may overwrite.
    m_esclavo = nombre;
    m_guardia = open(m_esclavo.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_guardia < 0) {
        std::perror("bench: open slave");
        std::exit(1);
    }
    HacerCruda(m_guardia);
    HacerCruda(m_master);
}

PtyPar::~PtyPar() {
    close(m_guardia);
    close(m_master);
}

} // namespace plcmon::bench
