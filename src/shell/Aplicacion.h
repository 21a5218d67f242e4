#pragma once

namespace plcmon::shell {

// The whole program: command line, start-up, the event loop. Returns the exit code.
int Ejecutar(int argc, char** argv);

} // namespace plcmon::shell
