#pragma once
// A child program with its standard output and error in pipes, for the
// tests that run the built programs.
#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace plcmon::testsupport {

class Process {
  public:
    // Starts `argv[0]` with `argv`; its standard input is a pipe the test
    // holds (closing it is an end of input for the child). The child starts
    // with SIGPIPE at its default, as from a shell, whatever the test ignores.
    explicit Process(std::vector<std::string> argv);
    ~Process(); // kills what still runs
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    void Signal(int signal) const;

    // Reads standard output up to and including the next newline, or what
    // came before `patience` ran out.
    std::string ReadLine(std::chrono::milliseconds patience);

    // The test stops reading standard output: the child's next write to it
    // finds no reader, as under `| head`.
    void CloseOutput();
    void CloseErrors(); // the same for standard error

    // Collects both outputs until the child ends; its exit status, or
    // nothing when it ended by a signal or did not end within `patience`
    // (then it is killed).
    std::optional<int> Finish(std::chrono::milliseconds patience);

    const std::string& Out() const { return m_out; }
    const std::string& Err() const { return m_err; }

  private:
    pid_t m_pid = -1;
    int m_in = -1, m_outFd = -1, m_errFd = -1;
    std::string m_out, m_err;
    std::size_t m_lineStart = 0; // how much of m_out ReadLine has given
};

// Runs a program to its end and gives it back; generous patience.
struct Result {
    std::optional<int> status;
    std::string out, err;
};
Result RunToEnd(std::vector<std::string> argv, std::chrono::milliseconds patience = std::chrono::seconds(20));

// The lines of a program's output, without their newlines.
std::vector<std::string> Lines(const std::string& text);

} // namespace plcmon::testsupport
