// plcsim: the station's PLC on a pseudo-terminal, for tests and demos.
#include "Options.h"
#include "Simulator.h"

#include <cstdio>
#include <exception>
#include <unistd.h>

int main(int argc, char** argv) {
    using namespace plcmon::plcsim;
    // Skips the program name. The views point into argv, which outlives them.
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const ParsedOptions parsed = ParseOptions(args);
    if (!parsed.options) {
        std::fprintf(stderr, "plcsim: %s\n%s", parsed.error.c_str(), Usage().c_str());
        return 2;
    }
    if (parsed.options->help) {
        std::fputs(Usage().c_str(), stdout);
        return 0;
    }
    if (parsed.options->version) {
        // PLCMON_VERSION must be a string literal, as it is joined to its neighbours at compile
        // time.
        std::fputs("plcsim " PLCMON_VERSION "\n", stdout);
        return 0;
    }
    // Run's result becomes the exit status; an exception gives 1, which keeps it apart from 2 for
    // bad usage.
    try {
        return Simulator(*parsed.options).Run(stdout, STDIN_FILENO);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "plcsim: %s\n", e.what());
        return 1;
    }
}
