#include "Probe.h"

#include "link/Enlace.h"
#include "link/Ordenes.h"
#include "link/Trama.h"
#include "platform/Exception.h"
#include "platform/QuitRequest.h"
#include "serial/TSyncCom.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <ostream>
#include <poll.h>
#include <vector>

namespace plcmon::probe {

namespace {

using link::TImagenES;

constexpr const char* kPrefix = "plcmon-probe: ";

// Characters 8 to 11 of a one-word reply: the word, most significant digit
// first, as the PLC sent it.
std::string Word(const std::string& reply) {
    return reply.size() >= 11 ? link::Visible(reply.substr(7, 4)) : "?";
}

void Read(link::TEnlace& enlace, std::ostream& out) {
    // The poll's two exchanges, done here so the words can be shown as well.
    TImagenES imagen;
    const std::string entradas = enlace.EnviarOrden(link::FormarTrama(link::kLeerEntradas));
    link::DecodificarEntradas(entradas, imagen);
    const std::string salidas = enlace.EnviarOrden(link::FormarTrama(link::kLeerSalidas));
    link::DecodificarSalidas(salidas, imagen);

    out << "Entradas 000: " << Word(entradas) << '\n' << "Salidas 100: " << Word(salidas) << '\n';
    for (const link::TBitES& s : link::BitsES()) {
        out << s.nombre << ' ' << (imagen.*s.campo ? 1 : 0) << '\n';
    }
}

// Ends when a quit is requested or the output can take no more.
void Watch(link::TEnlace& enlace, Context& context) {
    TImagenES previous;
    bool first = true;
    while (!context.driver.QuitPending() && context.out.good() && context.err.good() &&
           !ReaderGone(context.outFd) && !ReaderGone(context.errFd)) {
        TImagenES now = previous;
        enlace.LeerEntradasSalidas(now);
        if (first || now != previous) {
            context.out << context.stamp() << ' ' << FormatChanges(first ? nullptr : &previous, now) << '\n'
                        << std::flush;
        }
        previous = now;
        first = false;
        context.pause(kWatchIntervalMs);
    }
}

void SendMode(link::TEnlace& enlace, Mode mode, std::ostream& out) {
    switch (mode) {
    case Mode::Run:
        enlace.ModoRun(); // writes only, as the menu does; its reply is drained before the port closes
        return;
    case Mode::Program:
        out << link::Visible(enlace.EnviarOrden(link::FormarTrama(link::kModoProgram))) << '\n';
        return;
    case Mode::Monitor:
        out << link::Visible(enlace.EnviarOrden(link::FormarTrama(link::kModoMonitor))) << '\n';
        return;
    }
}

void Configure(serial::TSyncCom& com, const Options& o) {
    com.SetPuerto(serial::pcCOM1);
    com.SetBaudios(static_cast<std::int16_t>(o.baud));
    com.SetBitsDatos(static_cast<std::int16_t>(o.dataBits));
    com.SetParidad(o.parity);
    com.SetBitsStop(static_cast<std::int16_t>(o.stopBits));
}

} // namespace

std::string FormatChanges(const TImagenES* previous, const TImagenES& now) {
    std::string line;
    for (const link::TBitES& s : link::BitsES()) {
        if (previous != nullptr && previous->*s.campo == now.*s.campo) {
            continue;
        }
        if (!line.empty()) {
            line += ' ';
        }
        line += s.nombre;
        line += now.*s.campo ? "=1" : "=0";
    }
    return line;
}

void StreamTrace::Registrar(const link::RegistroTraza& registro) {
    m_out << link::FormatearLinea(registro) << '\n' << std::flush;
}

std::string FailureLine(const Exception& failure, const std::string& device) {
    // The component names the port ("COM1: ..."); the technician knows the device.
    std::string detail = failure.Detail();
    if (detail.starts_with("COM1: ")) {
        detail.erase(0, 6);
    }
    if (detail.empty()) {
        detail = device;
    } else if (!detail.starts_with(device)) {
        detail = device + ": " + detail;
    }
    return kPrefix + failure.Message() + " (" + detail + ")";
}

const char* StateWord(platform::TEstadoDispositivo state) {
    using platform::TEstadoDispositivo;
    switch (state) {
    case TEstadoDispositivo::Presente:
        return "present";
    case TEstadoDispositivo::Ausente:
        return "absent";
    case TEstadoDispositivo::Ocupado:
        return "busy";
    case TEstadoDispositivo::SinPermiso:
        return "no permission";
    case TEstadoDispositivo::NoEsTerminal:
        return "not a terminal";
    }
    return "absent";
}

platform::TRaices RootsFromEnvironment() {
    platform::TRaices roots;
    if (const char* root = std::getenv("PLCMON_PROBE_ROOT"); root != nullptr && *root != '\0') {
        roots.dev = std::string(root) + "/dev";
        roots.sys = std::string(root) + "/sys";
    }
    return roots;
}

int List(const Options& options, const platform::TRaices& roots, std::ostream& out) {
    using Row = std::array<std::string, 4>;
    const auto devices = platform::ListarDispositivos(roots);
    auto rowOf = [](const platform::TDispositivoSerie& d) {
        std::string what = d.Descripcion();
        if (what.empty()) {
            what = d.usb ? "-" : "built-in UART";
        }
        return Row{d.nodo, d.estable.empty() ? "-" : d.estable, what,
                   StateWord(platform::EstadoDispositivo(d.Ruta()).estado)};
    };
    std::vector<Row> rows;
    if (!options.device.empty()) {
        if (const auto d = platform::BuscarDispositivo(devices, options.device)) {
            rows.push_back(rowOf(*d));
        } else {
            // A pseudo-terminal, or a device that is not there.
            rows.push_back(
                Row{options.device, "-", "-", StateWord(platform::EstadoDispositivo(options.device).estado)});
        }
    } else {
        for (const auto& d : devices) {
            rows.push_back(rowOf(d));
        }
    }
    if (rows.empty()) {
        out << "no serial devices found\n";
    } else {
        Row header{"DEVICE", "STABLE NAME", "MAKER/MODEL/SERIAL", "STATE"};
        std::array<std::size_t, 4> width{};
        rows.insert(rows.begin(), header);
        for (const Row& row : rows) {
            for (std::size_t i = 0; i < row.size(); ++i) {
                width[i] = std::max(width[i], row[i].size());
            }
        }
        bool denied = false;
        for (const Row& row : rows) {
            std::string line;
            for (std::size_t i = 0; i < row.size(); ++i) {
                line += row[i];
                if (i + 1 < row.size()) {
                    line += std::string(width[i] - row[i].size() + 2, ' ');
                }
            }
            out << line << '\n';
            denied = denied || row[3] == StateWord(platform::TEstadoDispositivo::SinPermiso);
        }
        if (denied) {
            out << "\nno permission: join the dialout group with \"" << platform::kRemedioPermiso
                << "\", then log in again\n";
        }
    }
    out << std::flush;
    return out.good() ? kExitOk : kExitLinkFailure;
}

bool ReaderGone(int fd) {
    if (fd < 0) {
        return false;
    }
    pollfd p{fd, 0, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLERR) != 0;
}

int Run(const Options& options, Context& context) {
    if (options.command == Command::List) {
        const int status = List(options, RootsFromEnvironment(), context.out);
        if (status != kExitOk) {
            context.err << kPrefix << "cannot write to standard output\n";
        }
        return status;
    }
    StreamTrace trace(context.err);
    serial::TSyncCom com(nullptr, context.driver);
    link::TEnlace enlace(com, options.trace ? &trace : nullptr);
    // Replies still on their way belong to this run, not to the next
    // program that opens the line. A quit ends the drain at once.
    auto drain = [&] {
        try {
            enlace.Drenar();
        } catch (const Exception&) {
            // The failure that matters has been reported, or there was none.
        }
    };
    try {
        Configure(com, options);
        com.Abrir();
        // An earlier run, or another program, may have left a request whose
        // reply is still on its way, however late: a command that reads a
        // reply brings the line in step first.
        const bool writesOnly = options.command == Command::Init ||
                                (options.command == Command::Mode && options.mode == Mode::Run);
        if (!writesOnly) {
            enlace.SuponerDesfase();
        }
        switch (options.command) {
        case Command::Read:
            Read(enlace, context.out);
            break;
        case Command::Watch:
            Watch(enlace, context);
            break;
        case Command::Mode:
            SendMode(enlace, options.mode, context.out);
            break;
        case Command::Init:
            enlace.Inicializa();
            break;
        case Command::List: // answered above
        case Command::None:
            context.err << kPrefix << "no command given\n";
            return kExitUsage;
        }
        drain();
        context.out << std::flush;
        // A reader that has gone took what it wanted (`watch | head -2`).
        if (!context.out.good() && !ReaderGone(context.outFd)) {
            context.err << kPrefix << "cannot write to standard output\n";
            return kExitLinkFailure;
        }
        if (!context.err.good() && !ReaderGone(context.errFd)) {
            return kExitLinkFailure; // nowhere left to say so
        }
        return kExitOk;
    } catch (const Exception& e) {
        // A quit request ends the serial wait at once, which the link reports
        // as a time-out: for watch that is the normal end.
        if (context.driver.QuitPending()) {
            if (options.command == Command::Watch) {
                context.out << std::flush;
                return kExitOk;
            }
            context.err << kPrefix << "interrupted\n";
            return kExitLinkFailure;
        }
        context.out << std::flush;
        context.err << FailureLine(e, options.device) << '\n';
        drain();
        return kExitLinkFailure;
    }
}

std::string WallClockStamp() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(ms));
    return text;
}

void PauseUnlessQuit(std::uint32_t ms) {
    pollfd p{platform::QuitRequest::Instance().Fd(), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(ms));
}

} // namespace plcmon::probe
