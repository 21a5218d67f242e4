/*
 * Finds a free loopback port, starts a broker as a child process and probes its ports by
 * connecting until they answer. The caller owns the child from then on and hands its pid back to
 * be stopped and reaped.
 */
#include "support/Mosquitto.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace plcmon::testsupport {

int PuertoLibre() {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(s);
    // Binding to port 0 made the kernel pick a port, which getsockname has written into `a`.
    return ntohs(a.sin_port);
}

bool Acepta(int puerto) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(puerto));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

TArranque ArrancarMosquitto(const std::string& conf, int puerto, int puertoTls) {
    TArranque r;
    r.pid = ::fork();
    if (r.pid == 0) {
        const int nulo = ::open("/dev/null", O_WRONLY);
        ::dup2(nulo, 1);
        ::dup2(nulo, 2);
        ::execlp("mosquitto", "mosquitto", "-c", conf.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Acepta(puerto) || (puertoTls != 0 && !Acepta(puertoTls))) {
        int estado = 0;
        // Reaching here with the child's pid means it has ended, also when exec failed (exit 127).
        // It is now reaped, so the pid is cleared lest a later stop signal a reused number.
        if (::waitpid(r.pid, &estado, WNOHANG) == r.pid) {
            r.pid = -1;
            r.fallo = "mosquitto ended at start-up";
            return r;
        }
        if (std::chrono::steady_clock::now() > limite) {
            // The pid stays set: the child still runs and the caller must stop it.
            r.fallo = "mosquitto does not listen on " + std::to_string(puerto);
            return r;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return r;
}

void PararProceso(pid_t pid) {
    // kill() with -1 would signal every process it may.
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        int estado = 0;
        ::waitpid(pid, &estado, 0);
    }
}

} // namespace plcmon::testsupport
