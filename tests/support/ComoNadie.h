#pragma once
// The "no permission" cases as an ordinary user sees them, also when the
// tests run as root (CI does): for the life of a ComoNadie the calling
// thread is user and group nobody (65534), without supplementary groups.
//
// Only the calling thread changes: the raw system calls are used, since
// glibc's setuid() changes every thread of the process. Threads it starts
// meanwhile are nobody too, for good. The real and saved ids stay root, so
// the end of the scope gives root back. Folders stay searchable and files
// readable (CAP_DAC_READ_SEARCH), so that a fake device tree under a
// private TMPDIR can be listed; what is refused is the write half of an
// open, as a device that is not the user's refuses it.
//
// Run by anyone else it changes nothing: that user is refused already.
#include <vector>

#include <sys/types.h>

namespace plcmon::testsupport {

class ComoNadie {
  public:
    ComoNadie();
    ~ComoNadie();
    ComoNadie(const ComoNadie&) = delete;
    ComoNadie& operator=(const ComoNadie&) = delete;

    // Whether this thread was root and is nobody now.
    bool Cambiado() const { return m_cambiado; }

  private:
    bool m_cambiado = false;
    std::vector<gid_t> m_grupos; // the thread's, to give back
};

} // namespace plcmon::testsupport
