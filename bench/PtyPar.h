#pragma once
// A raw pseudo-terminal pair for the benchmarks. The bench keeps a descriptor
// of its own on the slave so the pair outlives each client's open and close
// (a master whose slave has no opener only reports hang-ups).
#include <string>

namespace plcmon::bench {

class PtyPar {
  public:
    PtyPar(); // exits the program when no pty can be had
    ~PtyPar();
    PtyPar(const PtyPar&) = delete;
    PtyPar& operator=(const PtyPar&) = delete;

    int Master() const { return m_master; }
    const std::string& Esclavo() const { return m_esclavo; }

  private:
    int m_master = -1;
    int m_guardia = -1; // our own descriptor on the slave
    std::string m_esclavo;
};

// Puts a terminal descriptor in raw mode, 8 bits, no echo.
void HacerCruda(int fd);

} // namespace plcmon::bench
