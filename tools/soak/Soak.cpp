// plcmon-soak: polls plcsim over a pseudo-terminal for a long time while
// plcsim is restarted at the same link with a different fault now and then.
// Checks that every failed poll left its trace (the exchange that failed is
// in the records the way its message says), and that the resident set stays
// flat. Prints a line every REPORT polls; exits 1 on anything unaccounted.
//   plcmon-soak [POLLS] [--phase POLLS] [--report POLLS] [--seed N] [--trace FILE]
#include "link/Enlace.h"
#include "link/Eventos.h"
#include "link/Ordenes.h"
#include "link/Trama.h"
#include "platform/Exception.h"
#include "platform/TtyDriver.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace plcmon;
using Steady = std::chrono::steady_clock;

long RssKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

// The records of the poll under way, and every line in the optional file.
class Traza : public link::IEventos {
  public:
    explicit Traza(const std::string& archivo) {
        if (!archivo.empty()) {
            m_archivo = std::fopen(archivo.c_str(), "w");
        }
    }
    ~Traza() override {
        if (m_archivo != nullptr) {
            std::fclose(m_archivo);
        }
    }
    void Registrar(const link::RegistroTraza& r) override {
        m_sondeo.push_back(r);
        if (m_archivo != nullptr) {
            std::fprintf(m_archivo, "%s\n", link::FormatearLinea(r).c_str());
        }
    }
    void Fallo(std::uint32_t ms, const std::string& mensaje, const std::string& detalle) override {
        ++m_fallos;
        if (m_archivo != nullptr) {
            std::fprintf(m_archivo, "%s\n", link::FormatearFallo(ms, mensaje, detalle).c_str());
        }
    }
    void NuevoSondeo() { m_sondeo.clear(); }
    const std::vector<link::RegistroTraza>& Sondeo() const { return m_sondeo; }
    long Fallos() const { return m_fallos; }

  private:
    std::FILE* m_archivo = nullptr;
    std::vector<link::RegistroTraza> m_sondeo;
    long m_fallos = 0;
};

// What decoding `bytes` as the reply of exchange `n` (0 inputs, 1 outputs) says.
std::string Decodificar(const std::string& bytes, int n) {
    link::TImagenES imagen;
    try {
        n == 0 ? link::DecodificarEntradas(bytes, imagen) : link::DecodificarSalidas(bytes, imagen);
    } catch (const Exception& e) {
        return e.Message();
    }
    return {};
}

// Does the trace of one poll account for its failure `mensaje`? The frames
// are written in pairs: each exchange traces its frame once written, and its
// reply once read (complete, cut at 48 or timed out). What was thrown away
// as late answers none of them.
bool Explicado(const std::vector<link::RegistroTraza>& todos, const std::string& mensaje) {
    std::vector<link::RegistroTraza> r;
    std::copy_if(todos.begin(), todos.end(), std::back_inserter(r),
                 [](const auto& x) { return x.fin != link::FinRespuesta::Descartada; });
    // The check that brings the line in step after a late reply is no
    // exchange of the poll once it has its good reply; a poll that failed
    // in it is explained by it.
    const std::string comprobacion = link::FormarTrama(link::kSincronizar);
    if (r.size() >= 2 && r[0].sentido == link::Sentido::Escrito && r[0].bytes == comprobacion &&
        r[1].fin == link::FinRespuesta::Completa &&
        link::ExaminarRespuesta(comprobacion, r[1].bytes) == link::DefectoRespuesta::Ninguno) {
        r.erase(r.begin(), r.begin() + 2);
    }
    const int escritos = static_cast<int>(
        std::count_if(r.begin(), r.end(), [](const auto& x) { return x.sentido == link::Sentido::Escrito; }));
    const link::RegistroTraza* ultimo = r.empty() ? nullptr : &r.back();
    if (mensaje == "Error de escritura") {
        // The failed frame is not traced: the last record is the reply of the
        // exchange before (or nothing).
        return ultimo == nullptr || ultimo->sentido == link::Sentido::Leido;
    }
    if (ultimo == nullptr || escritos < 1 || escritos > 2) {
        return false;
    }
    if (mensaje == "Error de lectura") {
        return ultimo->sentido == link::Sentido::Escrito;
    }
    if (ultimo->sentido != link::Sentido::Leido) {
        return false;
    }
    if (mensaje == "Timeout") {
        return ultimo->fin == link::FinRespuesta::Timeout;
    }
    if (ultimo->fin == link::FinRespuesta::Timeout) {
        return false;
    }
    const auto trama =
        std::find_if(r.rbegin(), r.rend(), [](const auto& x) { return x.sentido == link::Sentido::Escrito; });
    const link::DefectoRespuesta defecto = link::ExaminarRespuesta(trama->bytes, ultimo->bytes);
    if (defecto != link::DefectoRespuesta::Ninguno) {
        return link::MensajeDefecto(defecto, ultimo->bytes) == mensaje;
    }
    return Decodificar(ultimo->bytes, escritos - 1) == mensaje;
}

class Plcsim {
  public:
    Plcsim(const std::string& enlace, const std::vector<std::string>& extra) {
        int entrada[2], salida[2];
        if (::pipe2(entrada, O_CLOEXEC) != 0 || ::pipe2(salida, O_CLOEXEC) != 0) {
            std::perror("pipe");
            std::exit(2);
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(entrada[0], 0);
            ::dup2(salida[1], 1);
            std::vector<std::string> args{PLCSIM_PATH, "--link", enlace};
            args.insert(args.end(), extra.begin(), extra.end());
            std::vector<char*> argv;
            for (std::string& a : args) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            std::_Exit(127);
        }
        ::close(entrada[0]);
        ::close(salida[1]);
        m_stdin = entrada[1];
        // Wait for its "ready" line.
        std::string linea;
        char c;
        pollfd p{salida[0], POLLIN, 0};
        while (linea.find('\n') == std::string::npos && ::poll(&p, 1, 5000) > 0 &&
               ::read(salida[0], &c, 1) == 1) {
            linea += c;
        }
        ::close(salida[0]);
        if (linea.rfind("ready ", 0) != 0) {
            std::fprintf(stderr, "plcmon-soak: plcsim did not start\n");
            std::exit(2);
        }
    }
    ~Plcsim() {
        ::close(m_stdin); // the end of its input ends plcsim
        int status = 0;
        for (int i = 0; i < 500 && ::waitpid(m_pid, &status, WNOHANG) == 0; ++i) {
            ::usleep(10000);
        }
        if (::waitpid(m_pid, &status, WNOHANG) == 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
        }
    }
    Plcsim(const Plcsim&) = delete;
    Plcsim& operator=(const Plcsim&) = delete;

  private:
    pid_t m_pid = -1;
    int m_stdin = -1;
};

std::vector<std::string> Fallo(std::mt19937& rng) {
    static const std::vector<std::vector<std::string>> modos{
        {},
        {"--autostart"},
        {"--fault", "silent"},
        {"--fault", "garbage"},
        {"--fault", "cut"},
        {"--fault", "flood"},
        {"--fault", "error-reply"},
        {"--fault", "hangup-after=40"},
        {"--delay", "20"},
        {"--delay-read", "100=650"}, // every output reply after its time-out
        {"--delay", "400"},
    };
    return modos[std::uniform_int_distribution<std::size_t>(0, modos.size() - 1)(rng)];
}

std::string Unir(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v) {
        s += (s.empty() ? "" : " ") + x;
    }
    return s.empty() ? "(no fault)" : s;
}

} // namespace

int main(int argc, char** argv) {
    long total = 100000, fase = 2000, informe = 5000;
    unsigned semilla = std::random_device{}();
    std::string archivo;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--phase" && i + 1 < argc) {
            fase = std::atol(argv[++i]);
        } else if (a == "--report" && i + 1 < argc) {
            informe = std::atol(argv[++i]);
        } else if (a == "--seed" && i + 1 < argc) {
            semilla = static_cast<unsigned>(std::atol(argv[++i]));
        } else if (a == "--trace" && i + 1 < argc) {
            archivo = argv[++i];
        } else if (!a.empty() && a[0] != '-') {
            total = std::atol(a.c_str());
        } else {
            std::fprintf(
                stderr,
                "usage: plcmon-soak [POLLS] [--phase POLLS] [--report POLLS] [--seed N] [--trace FILE]\n");
            return 2;
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::mt19937 rng(semilla);
    std::printf("seed %u, %ld polls, a new plcsim every %ld polls or 5 s\n", semilla, total, fase);

    const char* tmpdir = std::getenv("TMPDIR");
    std::string plantilla =
        std::string(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp") + "/plcmon-soak-XXXXXX";
    if (::mkdtemp(plantilla.data()) == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    const std::string enlace = std::string(plantilla) + "/plc";

    platform::TtyDriver driver;
    driver.SetPortPath("COM2", enlace);
    serial::TSyncCom com(nullptr, driver);
    com.SetPuerto(serial::pcCOM2);
    com.SetBitsDatos(7);
    com.SetBitsStop(2);
    com.SetParidad(serial::pcPar);
    Traza traza(archivo);
    link::TEnlace enlaceLink(com, &traza);

    auto plc = std::make_unique<Plcsim>(enlace, std::vector<std::string>{});
    com.Abrir();

    std::map<std::string, long> porMensaje;
    long fallos = 0, sinExplicar = 0, buenos = 0;
    long rssInicial = -1, rssMax = 0;
    auto inicioFase = Steady::now();
    long enFase = 0;
    link::TImagenES imagen;
    for (long n = 1; n <= total; ++n) {
        if (enFase >= fase || Steady::now() - inicioFase > std::chrono::seconds(5)) {
            const auto modo = Fallo(rng);
            plc.reset(); // the line is gone for a moment, as if unplugged
            plc = std::make_unique<Plcsim>(enlace, modo);
            if (std::uniform_int_distribution<int>(0, 9)(rng) == 0) {
                com.Cerrar(); // now and then the user reconnects too
                try {
                    com.Abrir();
                } catch (const Exception& e) {
                    std::printf("Abrir: %s (%s)\n", e.Message().c_str(), e.Detail().c_str());
                }
            }
            inicioFase = Steady::now();
            enFase = 0;
            std::printf("poll %ld: plcsim %s\n", n, Unir(modo).c_str());
        }
        ++enFase;
        traza.NuevoSondeo();
        try {
            if (!com.Conectado()) {
                com.Abrir();
            }
            enlaceLink.LeerEntradasSalidas(imagen);
            ++buenos;
        } catch (const Exception& e) {
            ++fallos;
            // Conversion errors name the character: count them as one kind.
            const std::string& m = e.Message();
            const bool conversion = dynamic_cast<const EConvertError*>(&e) != nullptr;
            ++porMensaje[conversion ? "'$...' is not a valid integer value" : m];
            traza.Fallo(driver.GetTickCount(), e.Message(), e.Detail());
            const bool deAbrir = !com.Conectado();
            if (!deAbrir && !Explicado(traza.Sondeo(), e.Message())) {
                ++sinExplicar;
                std::printf("poll %ld: \"%s\" not accounted for by its trace (%zu records)\n", n,
                            e.Message().c_str(), traza.Sondeo().size());
            }
        }
        if (n % informe == 0 || n == total) {
            const long rss = RssKiB();
            if (rssInicial < 0) {
                rssInicial = rss;
            }
            rssMax = std::max(rssMax, rss);
            std::printf("poll %ld: %ld good, %ld failed, RSS %ld KiB\n", n, buenos, fallos, rss);
            std::fflush(stdout);
        }
    }
    plc.reset();
    com.Cerrar();
    ::unlink(enlace.c_str());
    ::rmdir(plantilla.c_str());

    std::printf("failures by message:\n");
    for (const auto& [mensaje, veces] : porMensaje) {
        std::printf("  %8ld  %s\n", veces, mensaje.c_str());
    }
    const bool trazados = traza.Fallos() == fallos;
    // Flat: the first report is after the start-up allocations; allow the
    // allocator some slack.
    const bool plano = rssMax - rssInicial <= 4096;
    std::printf(
        "%ld polls, %ld good, %ld failed, %ld not accounted for, %ld traced; RSS %ld -> max %ld KiB: %s\n",
        total, buenos, fallos, sinExplicar, traza.Fallos(), rssInicial, rssMax, plano ? "flat" : "GROWING");
    return sinExplicar == 0 && trazados && plano ? 0 : 1;
}
