// The exchange, side by side: plcmon's EnviarOrden through TSyncCom and the
// termios driver, a minimal C loop (the floor) and the peer library, all
// against one instant responder on the pty master. Then the CPU that a Leer
// costs while it waits out its 300 ms time-out.
#include "Medidas.h"
#include "PtyPar.h"

#include "link/Enlace.h"
#include "platform/TtyDriver.h"
#include "serial/TSyncCom.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace plcmon::bench {
namespace {

const std::string kTrama = "@00RR0000000141*\r";   // 17 bytes
const std::string kRespuesta = "@00RR00000040*\r"; // 15 bytes
const std::string kRespuestaSinCr = "@00RR00000040*";

// Answers every carriage-return-terminated request on the master at once.
class Respondedor {
  public:
    explicit Respondedor(int master) : m_master(master), m_hilo([this] { Correr(); }) {}
    ~Respondedor() {
        m_fin = true;
        m_hilo.join();
    }
    Respondedor(const Respondedor&) = delete;
    Respondedor& operator=(const Respondedor&) = delete;

  private:
    void Correr() {
        char buf[512];
        while (!m_fin) {
            pollfd p{m_master, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) {
                continue;
            }
            const ssize_t n = read(m_master, buf, sizeof buf);
            if (n <= 0) {
                continue;
            }
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] == '\r') {
                    if (write(m_master, kRespuesta.data(), kRespuesta.size()) != ssize_t(kRespuesta.size())) {
                        std::fprintf(stderr, "responder: short write\n");
                    }
                }
            }
        }
    }

    int m_master;
    std::atomic<bool> m_fin{false};
    std::thread m_hilo;
};

void Fallar(const char* que) {
    std::fprintf(stderr, "bench_enlace: %s\n", que);
    std::exit(1);
}

// plcmon: one EnviarOrden per sample, over the real driver.
void Nuestro(const std::string& esclavo, int cuenta, int calentamiento, std::vector<double>& us) {
    platform::DefaultTtyDriver().SetPortPath("COM2", esclavo);
    serial::TSyncCom com(nullptr, platform::DefaultDriver());
    com.SetPuerto(serial::pcCOM2);
    com.SetBitsDatos(7);
    com.SetBitsStop(2);
    com.SetParidad(serial::pcPar);
    com.Abrir();
    link::TEnlace enlace(com);
    for (int i = 0; i < calentamiento + cuenta; ++i) {
        const std::int64_t t0 = MonotonicNs();
        const std::string r = enlace.EnviarOrden(kTrama);
        const std::int64_t t1 = MonotonicNs();
        if (r != kRespuestaSinCr) {
            Fallar("ours: unexpected reply");
        }
        if (i >= calentamiento) {
            us.push_back(double(t1 - t0) / 1000.0);
        }
    }
    com.Cerrar();
}

// The floor: write the frame, then poll and read one byte at a time.
void Suelo(const std::string& esclavo, int cuenta, int calentamiento, std::vector<double>& us) {
    const int fd = open(esclavo.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        Fallar("floor: open");
    }
    HacerCruda(fd);
    for (int i = 0; i < calentamiento + cuenta; ++i) {
        const std::int64_t t0 = MonotonicNs();
        if (write(fd, kTrama.data(), kTrama.size()) != ssize_t(kTrama.size())) {
            Fallar("floor: write");
        }
        char c = 0;
        std::size_t n = 0;
        do {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 300) != 1 || read(fd, &c, 1) != 1) {
                Fallar("floor: read");
            }
            ++n;
        } while (c != '\r');
        const std::int64_t t1 = MonotonicNs();
        if (n != kRespuesta.size()) {
            Fallar("floor: reply length");
        }
        if (i >= calentamiento) {
            us.push_back(double(t1 - t0) / 1000.0);
        }
    }
    close(fd);
}

// The peer library, in a process of its own; it prints one sample per line.
void Par(const std::string& esclavo, int cuenta, int calentamiento, std::vector<double>& us) {
    const std::string orden = std::string(PEER_PYTHON " ") + PEER_SCRIPT + " " + esclavo + " " +
                              std::to_string(cuenta) + " " + std::to_string(calentamiento);
    FILE* f = popen(orden.c_str(), "r");
    if (f == nullptr) {
        Fallar("peer: popen");
    }
    long long ns = 0;
    int leidas = 0;
    while (std::fscanf(f, "%lld", &ns) == 1) {
        us.push_back(double(ns) / 1000.0);
        ++leidas;
    }
    if (pclose(f) != 0 || leidas != cuenta) {
        Fallar("peer: the python3-serial run failed");
    }
}

void Informar(const char* quien, std::vector<double>& us) {
    const double mediana = Cuantil(us, 0.5);
    const double p99 = Cuantil(us, 0.99);
    Resultado(std::string("exchange.") + quien + ".median_us", mediana);
    Resultado(std::string("exchange.") + quien + ".p99_us", p99);
    Resultado(std::string("exchange.") + quien + ".n", double(us.size()));
}

// CPU used while Leer waits out its time-out with nothing on the line.
void EsperaLeer(const std::string& esclavo, int veces) {
    platform::DefaultTtyDriver().SetPortPath("COM2", esclavo);
    serial::TSyncCom com(nullptr, platform::DefaultDriver());
    com.SetPuerto(serial::pcCOM2);
    com.Abrir();
    const std::int64_t cpu0 = ThreadCpuNs();
    const std::int64_t t0 = MonotonicNs();
    for (int i = 0; i < veces; ++i) {
        if (!com.Leer(1, 300).empty()) {
            Fallar("wait: something arrived on a silent line");
        }
    }
    const std::int64_t t1 = MonotonicNs();
    const std::int64_t cpu1 = ThreadCpuNs();
    com.Cerrar();
    const double pared = double(t1 - t0);
    Resultado("wait.count", veces);
    Resultado("wait.wall_ms_each", pared / 1e6 / veces);
    Resultado("wait.cpu_us_each", double(cpu1 - cpu0) / 1e3 / veces);
    Resultado("wait.cpu_pct", 100.0 * double(cpu1 - cpu0) / pared);
}

} // namespace
} // namespace plcmon::bench

int main(int argc, char** argv) {
    using namespace plcmon::bench;
    const int total = argc > 1 ? std::atoi(argv[1]) : 20000;
    constexpr int kRondas = 4; // interleaved, so drift of the machine hits all three alike
    constexpr int kCalentamiento = 200;
    const int porRonda = total / kRondas;

    PtyPar pty;
    std::vector<double> nuestro, suelo, par;
    {
        Respondedor respondedor(pty.Master());
        for (int r = 0; r < kRondas; ++r) {
            Nuestro(pty.Esclavo(), porRonda, kCalentamiento, nuestro);
            Suelo(pty.Esclavo(), porRonda, kCalentamiento, suelo);
            Par(pty.Esclavo(), porRonda, kCalentamiento, par);
        }
    }
    Informar("ours", nuestro);
    Informar("floor", suelo);
    Informar("peer", par);

    // Nobody answers now: each Leer runs to its time-out.
    EsperaLeer(pty.Esclavo(), 10);
    return 0;
}
