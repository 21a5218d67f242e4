#pragma once
// Where and as whom a station publishes: the broker URL of the command line
// ("mqtt://[USER@]HOST[:PORT]/STATION", "mqtts://" for TLS) plus the password,
// which never comes from the URL.
#include <stdexcept>
#include <string>
#include <string_view>

namespace plcmon::publicacion {

inline constexpr int kPuertoMqtt = 1883;
inline constexpr int kPuertoMqtts = 8883;

struct TConfigPublicacion {
    std::string host;
    int puerto = kPuertoMqtt;
    bool tls = false;
    std::string usuario;    // empty: connect without a user name
    std::string contrasena; // from the environment or a file only
    std::string estacion;   // plain name: the topics are plcmon/<estacion>/...
    std::string grupo;      // with a group (a room), plcmon/<grupo>/<estacion>/...
    std::string archivoCA;  // empty with tls: the system's CA store
};

// A malformed URL or an unreadable password file; the message is meant for the
// user and never holds a password.
class EConfigPublicacion : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Letters, digits, '-' and '_', 1 to 64 of them: safe as a topic level and
// as a file name.
bool NombreEstacionValido(std::string_view nombre);

// "mqtt://[USER@]HOST[:PORT]/[GROUP/]STATION" or "mqtts://...". HOST may be an IPv6
// address in brackets. A password in the URL ("user:pw@") is refused, so it
// cannot end up in a shell history or a process list.
TConfigPublicacion AnalizarUrlPublicacion(std::string_view url);

// "STATION" or "GROUP/STATION": the topic levels between "plcmon/" and the leaf.
std::string RutaEstacion(const TConfigPublicacion& config);

// The same without a station: "mqtt://[USER@]HOST[:PORT][/]", for programs
// that read every station.
TConfigPublicacion AnalizarUrlBroker(std::string_view url);

inline constexpr const char* kVariableContrasena = "PLCMON_MQTT_PASSWORD";

// Fills `config.contrasena`: from `archivo` when one is given (its first line,
// without the line end), else from PLCMON_MQTT_PASSWORD when that is set,
// else leaves it empty. Throws EConfigPublicacion when the file cannot be
// read.
void CargarContrasena(TConfigPublicacion& config, const std::string& archivo);

// "mqtt://HOST:PORT" or "mqtts://...", an IPv6 host in brackets: where a
// client connects, for messages (never a user or password).
std::string DestinoBroker(const TConfigPublicacion& config);

} // namespace plcmon::publicacion
