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
// Run by anyone else it changes nothing: that user is refused already. A
// root without the capabilities to do this (some containers) changes
// nothing either, and the test says it cannot run (Listo()).
#include <vector>

#include <sys/types.h>

namespace plcmon::testsupport {

class ComoNadie {
  public:
    ComoNadie();
    ~ComoNadie();
    ComoNadie(const ComoNadie&) = delete;
    ComoNadie& operator=(const ComoNadie&) = delete;

    // Whether this thread is refused as an ordinary user is: not root, or
    // root turned nobody. A test that needs it skips when it is not.
    bool Listo() const { return m_listo; }

  private:
    void Devolver(); // undoes the steps taken

    bool m_listo = false;
    int m_pasos = 0;             // of the switch, taken so far
    int m_volcable = -1;         // the process's dumpable flag before
    std::vector<gid_t> m_grupos; // the thread's, to give back
};

} // namespace plcmon::testsupport
