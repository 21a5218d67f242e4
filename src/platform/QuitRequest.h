#pragma once
// The process-wide quit request: the stand-in for a WM_QUIT message waiting
// in the queue. Set by SIGINT / SIGTERM / SIGHUP (once the handlers are
// installed) and by the application when it is asked to quit. Once set it
// stays set ("the message stays in the queue"): every wait of the serial
// component ends at once from then on, and the event loop ends.
//
// Fd() is the read end of a self-pipe. It becomes readable when the request
// is made and stays readable (nothing here drains it), so a poll() on it
// wakes at once; a Qt socket notifier on it should disable itself after its
// first activation.
#include <atomic>

namespace plcmon::platform {

class QuitRequest {
  public:
    static QuitRequest& Instance();

    QuitRequest(const QuitRequest&) = delete;
    QuitRequest& operator=(const QuitRequest&) = delete;

    void Request();       // async-signal-safe
    bool Pending() const; // async-signal-safe
    int Fd() const { return m_readFd; }

    // SIGINT, SIGTERM and SIGHUP call Request(). Idempotent.
    void InstallSignalHandlers();

    // SIGPIPE no longer ends the process: a write to a pipe or socket whose
    // reader has gone fails with EPIPE instead, like any other write error,
    // and the program goes on (and closes its port as it should). For the
    // whole process; ignored signals stay ignored across exec.
    static void IgnoreBrokenPipe();

    // Clears the request and drains the pipe, so that the next test does
    // not see a stale request. Not for the program itself.
    void ResetForTests();

  private:
    QuitRequest();
    ~QuitRequest();

    int m_readFd = -1;
    int m_writeFd = -1;
};

} // namespace plcmon::platform
