#pragma once
// libmosquitto's process-wide set-up, counted: each client takes it while it
// lives, and the last one to go frees what the library holds (TLS state
// among it), so a run ends without leaks. Safe from any thread.
#include <cstddef>
#include <cstdint>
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
// taken, the user and password, TLS as the URL asks (the system's CA store,
// or the CA file) with the broker's certificate checked. MQTT 3.1.1; with
// `paqueteMaximo`, MQTT 5 with that Maximum Packet Size on every CONNECT, so
// that a broker that keeps the protocol never sends a larger packet.
// Throws EConfigPublicacion, with the library given back, for a set-up that
// can never connect (no host, an unreadable CA file, a refused option).
// The caller sets its callbacks, then destroys it and calls SoltarBiblioteca.
::mosquitto* CrearCliente(const TConfigPublicacion& config, const std::string& id, void* dueno,
                          std::uint32_t paqueteMaximo = 0);

// The system's CA store as OpenSSL finds it (SSL_CERT_FILE and SSL_CERT_DIR
// over its built-in places), named as a file and a directory: the library
// keeps a CA file or directory across reconnects, while its own "use the
// system's store" option fails every reconnect after the first. Empty when
// that file or directory is not there.
struct TAlmacenCA {
    std::string archivo;
    std::string directorio;
};
TAlmacenCA AlmacenCASistema();

// One read of what waits on the client's socket, bounded: the library, which
// takes any length a packet announces and allocates it before the bytes
// come, is given only whole packets that are already on a plain TCP socket
// and announce at most `limite` bytes. When one in view is larger, nothing
// is read. (A packet that arrives between the look and the read is not
// seen: the library reads more than one packet a call only while it has
// messages of QoS 1 or 2 in flight, and the overview has none.)
// Over TLS the bytes cannot be looked at before the library decrypts them,
// so it reads as it would.
struct TLectura {
    int rc = 0;                // the library's, as mosquitto_loop_read
    std::size_t demasiado = 0; // not 0: a packet of that many bytes waits; nothing was read
};
// `revents`: poll's for the socket; a hang-up lets the library see the end.
TLectura LeerAcotado(::mosquitto* m, std::size_t limite, short revents);

// The library's result codes and a broker's refusals, as a person reads them
// in the overview's window: in Spanish (the library speaks English). A
// system error gives the system's reason, in the user's language.
std::string TextoErrorMqtt(int rc);
std::string TextoRechazoMqtt(int rc);
// A line of the library's log, for the window: its "Error: " prefix goes.
std::string TextoRegistroMqtt(const std::string& texto);

} // namespace plcmon::publicacion
