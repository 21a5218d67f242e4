/*
 * Turns the argument list into one TOpciones, or throws at the first thing wrong with it, and
 * builds the help and version texts. The loop tries each argument against our options first, then
 * against Qt's, and what nobody takes is an error. Rules that tie two options together wait until
 * the loop is over, so the order on the command line does not matter. Nothing is opened or printed
 * here: the caller acts on the flags and file names it gets back.
 */
#include "shell/LineaOrdenes.h"

#include "arranque/Argumentos.h"
#include "platform/PortMap.h"
#include "platform/TextoSeguro.h"

#include <algorithm>
#include <cctype>
#include <exception>

namespace plcmon::shell {

namespace {

using arranque::Opcion;

// The one way out for bad usage in this parser; noreturn tells the compiler that no branch goes on
// after it.
[[noreturn]] void Error(std::string mensaje) {
    throw TErrorOrdenes{std::move(mensaje)};
}

// The comparison runs backwards and ignores case, so "a.VCD" ends in ".vcd". The size must be
// strictly greater: it keeps the walk inside s and refuses a bare ".vcd", which has no name before
// the ending. The casts are needed because tolower is undefined for negative char values.
bool TerminaEn(std::string_view s, std::string_view fin) {
    return s.size() > fin.size() && std::equal(fin.rbegin(), fin.rend(), s.rbegin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

} // namespace

TOpciones AnalizarOrdenes(const std::vector<std::string>& args) {
    TOpciones op;
    if (!args.empty()) {
        // QApplication expects the program name first. With an empty list the loop below does not
        // run either, and the defaults are returned.
        op.restantes.push_back(args[0]);
    }
    std::vector<std::string> nombresPuertos; // "COM2", for the once-per-port rule
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string valor;
        if (a == "--help" || a == "-h") {
            // Only a flag: parsing goes on, so a bad option after --help still throws.
            op.ayuda = true;
        } else if (a == "--version") {
            op.version = true;
        } else if (a == "--trace") {
            op.traza = true;
        } else if (a.rfind("--trace=", 0) == 0) {
            op.traza = true;
            // The prefix is 8 characters long: "--trace=a.log" leaves "a.log". A plain --trace
            // does not clear a file name given earlier.
            op.archivoTraza = a.substr(8);
            if (op.archivoTraza.empty()) {
                Error("--trace= needs a file name");
            }
        } else if (Opcion(args, i, "--port", valor)) {
            platform::PortOption puerto;
            try {
                // Parsed here to check the value and learn the port's name; what is kept in
                // op.puertos is the text as given.
                puerto = platform::ParsePortOption(valor);
            } catch (const std::exception& e) {
                Error(TextoSeguro(e.what())); // it quotes the value
            }
            // Names alone are compared: COM2=/dev/ttyS1 and COM2=/dev/ttyUSB0 clash, while two
            // ports given the same device pass here.
            if (std::find(nombresPuertos.begin(), nombresPuertos.end(), puerto.name) !=
                nombresPuertos.end()) {
                Error("--port " + TextoSeguro(puerto.name) + " is given twice: map each port once");
            }
            nombresPuertos.push_back(puerto.name);
            op.puertos.push_back(valor);
        } else if (arranque::OpcionArchivo(args, i, "--record", op.archivoGrabacion)) {
            // The name is already in op by now, since OpcionArchivo stores it itself; that is also
            // why the branches for --replay and the --mqtt files have empty bodies.
            if (!TerminaEn(op.archivoGrabacion, ".vcd")) {
                Error("--record needs a file name ending in .vcd (the CSV of the traffic goes beside it)");
            }
        } else if (arranque::OpcionArchivo(args, i, "--replay", op.archivoReproduccion)) {
        } else if (Opcion(args, i, "--publish", valor)) {
            // Tested before parsing, so a second --publish is refused even with the same URL.
            if (op.publicar) {
                Error("--publish may be given once");
            }
            try {
                // Its messages never quote the URL: a secret typed into it stays out of the terminal.
                op.urlMqtt = publicacion::AnalizarUrlPublicacion(valor);
            } catch (const publicacion::EConfigPublicacion& e) {
                Error(std::string("--publish: ") + e.what());
            }
            op.urlPublicacion = valor;
            // Set after the URL has parsed, so the checks after the loop can rely on urlMqtt
            // whenever this is true.
            op.publicar = true;
        } else if (arranque::OpcionArchivo(args, i, "--mqtt-ca", op.archivoCaMqtt) ||
                   arranque::OpcionArchivo(args, i, "--mqtt-password-file", op.archivoClaveMqtt)) {
        } else if (arranque::OpcionQt(args, i, op.restantes)) {
        } else {
            Error("unknown option: " + TextoSeguro(a));
        }
    }
    if (!op.archivoGrabacion.empty() && !op.archivoReproduccion.empty()) {
        Error("--record and --replay exclude each other: a replay has no line to record");
    }
    // With both files given and no --publish, the message names --mqtt-ca.
    if (!op.publicar && (!op.archivoCaMqtt.empty() || !op.archivoClaveMqtt.empty())) {
        Error(std::string(op.archivoCaMqtt.empty() ? "--mqtt-password-file" : "--mqtt-ca") +
              " needs --publish");
    }
    // A CA file that gets this far came with --publish, so tls is from the parsed URL and not a
    // default.
    if (!op.archivoCaMqtt.empty() && !op.urlMqtt.tls) {
        Error("--mqtt-ca is for an mqtts:// broker");
    }
    return op;
}

// Written by hand, apart from the program name and the password variable, which comes from the
// constant. A change to the options, the port range or the default devices has to be made here as
// well.
std::string TextoUso(const std::string& programa) {
    return "Usage: " + programa +
           " [--port COMn=PATH]... [--trace[=FILE]] [--record FILE.vcd | --replay FILE.vcd]\n"
           "       [--publish URL [--mqtt-ca FILE] [--mqtt-password-file FILE]] [--help] [--version]\n"
           "\n"
           "Monitors the pneumatic training station run by a PLC on a serial line.\n"
           "\n"
           "  --port COMn=PATH  use the device PATH for port COMn (n = 1..8) in this run,\n"
           "                    over the one chosen in Comunicaciones > Puertos serie...\n"
           "                    (never saved); by default COM1 is /dev/ttyS0, COM2\n"
           "                    /dev/ttyS1, ... COM8 /dev/ttyS7. May be given once for\n"
           "                    each port.\n"
           "  --trace[=FILE]    write every frame, reply and failure with a time stamp\n"
           "                    to FILE (standard error without FILE)\n"
           "  --record FILE.vcd write the polled signals to FILE.vcd as a VCD waveform\n"
           "                    and the traffic beside it as FILE.csv\n"
           "  --replay FILE.vcd play a recording into the picture, without a port\n"
           "                    (not together with --record)\n"
           "  --publish URL     publish the station's state to an MQTT broker;\n"
           "                    URL is mqtt://[USER@]HOST[:PORT]/[GROUP/]STATION, or\n"
           "                    mqtts://... for TLS; GROUP (a room) and STATION are 1 to 64\n"
           "                    letters, digits, '-' and '_'.\n"
           "                    The password never goes on the command line: it is read\n"
           "                    from the file given by --mqtt-password-file, else from\n"
           "                    the environment variable " +
           std::string(publicacion::kVariableContrasena) +
           "\n"
           "  --mqtt-ca FILE    trust the broker's certificate authority in FILE (mqtts://)\n"
           "  --mqtt-password-file FILE\n"
           "                    the broker's password for USER is the first line of FILE\n"
           "  --help            show this help and exit\n"
           "  --version         show the version and exit\n"
           "\n"
           "Qt's own options (-platform, -style, ...) are accepted too.\n"
           "Exit status: 0 when the window is closed, 1 when the trace cannot be written\n"
           "or no display can be opened, 2 for bad usage.\n";
}

std::string TextoVersion() {
    // PLCMON_VERSION must expand to a string literal, since the compiler joins it to its
    // neighbours.
    return "plcmon " PLCMON_VERSION "\n";
}

} // namespace plcmon::shell
