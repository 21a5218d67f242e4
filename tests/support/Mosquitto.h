#pragma once
// Starting a real mosquitto for tests and benchmarks: no test framework here,
// so a benchmark can use it too.
#include <string>

#include <sys/types.h>

namespace plcmon::testsupport {

// A TCP port of 127.0.0.1 that nobody listened on a moment ago.
int PuertoLibre();
// Whether something takes TCP connections on that port of 127.0.0.1.
bool Acepta(int puerto);

struct TArranque {
    pid_t pid = -1;
    std::string fallo; // empty when it listens
};
// Starts `mosquitto -c conf` (its output to /dev/null) and waits up to 10 s
// until it takes connections on `puerto` and, when not 0, `puertoTls`.
TArranque ArrancarMosquitto(const std::string& conf, int puerto, int puertoTls = 0);
// SIGTERM and wait; -1 is ignored.
void PararProceso(pid_t pid);

} // namespace plcmon::testsupport
