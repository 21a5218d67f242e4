#pragma once
// A cancel request for the waits of one serial component: like the quit
// request, but for one port and taken back for the next job. The thread
// that owns the port re-arms it before each job; any thread may cancel,
// which makes Pendiente() true and Fd() readable, so a wait sleeping in
// poll() wakes at once.
#include <atomic>

namespace plcmon::platform {

class Cancelacion {
  public:
    Cancelacion();
    ~Cancelacion();
    Cancelacion(const Cancelacion&) = delete;
    Cancelacion& operator=(const Cancelacion&) = delete;

    void Cancelar(); // any thread
    void Rearmar();  // the waiting thread, between jobs
    bool Pendiente() const { return m_pendiente.load(std::memory_order_acquire); }
    int Fd() const { return m_fd; }

  private:
    std::atomic<bool> m_pendiente{false};
    int m_fd = -1; // eventfd
};

} // namespace plcmon::platform
