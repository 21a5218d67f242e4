#pragma once
// libmosquitto's process-wide set-up, counted: each client takes it while it
// lives, and the last one to go frees what the library holds (TLS state
// among it), so a run ends without leaks. Safe from any thread.
namespace plcmon::publicacion {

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

} // namespace plcmon::publicacion
