#pragma once
// plcsim's pseudo-terminal and its single-threaded poll loop over the master,
// the standard input, a signal self-pipe and the plant's timer.
#include "Options.h"

#include <cstdio>
#include <string>

namespace plcmon::plcsim {

class Simulator {
  public:
    explicit Simulator(Options options) : m_options(std::move(options)) {}

    // Opens the pseudo-terminal, makes the link, writes "ready " and the slave
    // path as one line to `ready`, then answers frames until SIGTERM, SIGINT or
    // the end of `inputFd`. Gives the exit code; failures to set up are thrown
    // as std::runtime_error.
    int Run(std::FILE* ready, int inputFd);

  private:
    Options m_options;
};

} // namespace plcmon::plcsim
