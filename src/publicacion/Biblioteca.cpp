#include "publicacion/Biblioteca.h"

#include <mosquitto.h>

#include <mutex>

namespace plcmon::publicacion {

namespace {
// The library counts its own calls, but without a lock.
std::mutex g_mutex;
} // namespace

detalle::TExclusiva::TExclusiva() {
    g_mutex.lock();
}
detalle::TExclusiva::~TExclusiva() {
    g_mutex.unlock();
}

void TomarBiblioteca() {
    std::lock_guard lock(g_mutex);
    mosquitto_lib_init();
}

void SoltarBiblioteca() {
    std::lock_guard lock(g_mutex);
    mosquitto_lib_cleanup();
}

} // namespace plcmon::publicacion
