#include "support/ComoNadie.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace plcmon::testsupport {

namespace {

constexpr long kNadie = 65534;

long Llamar(long numero, long a, long b, long c) {
    return ::syscall(numero, a, b, c);
}

bool Tiene(const __user_cap_data_struct* datos, int cap, bool efectiva) {
    const auto& d = datos[CAP_TO_INDEX(cap)];
    return ((efectiva ? d.effective : d.permitted) & CAP_TO_MASK(cap)) != 0;
}

} // namespace

ComoNadie::ComoNadie() {
    if (::geteuid() != 0) {
        m_listo = true; // that user is refused already
        return;
    }
    __user_cap_header_struct cabecera = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct datos[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &cabecera, datos) != 0) {
        ADD_FAILURE() << "capget: " << std::strerror(errno);
        return;
    }
    // A root without these (a container's, say) cannot play nobody here.
    if (!Tiene(datos, CAP_SETUID, true) || !Tiene(datos, CAP_SETGID, true) ||
        !Tiene(datos, CAP_DAC_READ_SEARCH, true)) {
        return;
    }
    const int n = ::getgroups(0, nullptr);
    m_grupos.assign(n > 0 ? n : 0, 0);
    if (n > 0 && ::getgroups(n, m_grupos.data()) != n) {
        ADD_FAILURE() << "getgroups: " << std::strerror(errno);
        return;
    }
    // A change of effective user clears the process's dumpable flag, and
    // changing back does not set it again.
    m_volcable = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
    if (Llamar(SYS_setgroups, 0, 0, 0) != 0) {
        ADD_FAILURE() << "setgroups: " << std::strerror(errno);
        return;
    }
    m_pasos = 1;
    if (Llamar(SYS_setresgid, -1, kNadie, -1) != 0) {
        ADD_FAILURE() << "setresgid: " << std::strerror(errno);
        Devolver();
        return;
    }
    m_pasos = 2;
    if (Llamar(SYS_setresuid, -1, kNadie, -1) != 0) {
        ADD_FAILURE() << "setresuid: " << std::strerror(errno);
        Devolver();
        return;
    }
    m_pasos = 3;
    // The change of user emptied the effective capabilities; the permitted
    // ones stay (the saved id is root): take back only the search.
    for (auto& d : datos) {
        d.effective = 0;
    }
    datos[CAP_TO_INDEX(CAP_DAC_READ_SEARCH)].effective = CAP_TO_MASK(CAP_DAC_READ_SEARCH);
    if (::syscall(SYS_capset, &cabecera, datos) != 0) {
        ADD_FAILURE() << "capset: " << std::strerror(errno);
        Devolver();
        return;
    }
    m_listo = true;
}

ComoNadie::~ComoNadie() {
    Devolver();
}

void ComoNadie::Devolver() {
    // Root again first: that brings the capabilities to change the groups.
    if (m_pasos >= 3 && Llamar(SYS_setresuid, -1, 0, -1) != 0) {
        ADD_FAILURE() << "cannot become root again: " << std::strerror(errno);
    }
    if (m_pasos >= 2 && Llamar(SYS_setresgid, -1, 0, -1) != 0) {
        ADD_FAILURE() << "cannot take group root again: " << std::strerror(errno);
    }
    if (m_pasos >= 1) {
        if (Llamar(SYS_setgroups, static_cast<long>(m_grupos.size()), reinterpret_cast<long>(m_grupos.data()),
                   0) != 0) {
            ADD_FAILURE() << "cannot take the groups again: " << std::strerror(errno);
        }
        if (m_volcable >= 0) {
            ::prctl(PR_SET_DUMPABLE, m_volcable, 0, 0, 0);
        }
    }
    m_pasos = 0;
}

} // namespace plcmon::testsupport
