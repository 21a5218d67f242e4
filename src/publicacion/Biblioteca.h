#pragma once
// libmosquitto's process-wide set-up, counted: each client takes it while it
// lives, and the last one to go frees what the library holds (TLS state
// among it), so a run ends without leaks. Safe from any thread.
#include <string>

struct mosquitto;

namespace plcmon::publicacion {

struct TConfigPublicacion;

void TomarBiblioteca();
void SoltarBiblioteca();

namespace detalle {
class TExclusiva {
  public:
    TExclusiva();
    ~TExclusiva();
    TExclusiva(const TExclusiva&) = delete;
    TExclusiva& operator=(const TExclusiva&) = delete;
};
} // namespace detalle

// Runs `f` (a connect) alone among the clients of this process: the library
// sets up its TLS state on the first TLS connect without a lock, and two
// threads doing that at once leak one of them.
template <typename F> auto EnExclusiva(F&& f) {
    detalle::TExclusiva cerrojo;
    return f();
}

// A client for the broker of `config`, not yet connected: the library
// taken, MQTT 3.1.1, the user and password, TLS as the URL asks (the
// system's CA store, or the CA file) with the broker's certificate checked.
// Throws EConfigPublicacion, with the library given back, for a set-up that
// can never connect (no host, an unreadable CA file, a refused option).
// The caller sets its callbacks, then destroys it and calls SoltarBiblioteca.
::mosquitto* CrearCliente(const TConfigPublicacion& config, const std::string& id, void* dueno);

// The library's result codes and a broker's refusals, as a person reads them
// in the overview's window: in Spanish (the library speaks English). A
// system error gives the system's reason, in the user's language.
std::string TextoErrorMqtt(int rc);
std::string TextoRechazoMqtt(int rc);
// A line of the library's log, for the window: its "Error: " prefix goes.
std::string TextoRegistroMqtt(const std::string& texto);

} // namespace plcmon::publicacion
