#include "support/ComoNadie.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace plcmon::testsupport {

namespace {

constexpr long kNadie = 65534;

long Llamar(long numero, long a, long b, long c) {
    return ::syscall(numero, a, b, c);
}

} // namespace

ComoNadie::ComoNadie() {
    if (::geteuid() != 0) {
        return;
    }
    const int n = ::getgroups(0, nullptr);
    m_grupos.assign(n > 0 ? n : 0, 0);
    if (n > 0 && ::getgroups(n, m_grupos.data()) != n) {
        ADD_FAILURE() << "getgroups: " << std::strerror(errno);
        return;
    }
    if (Llamar(SYS_setgroups, 0, 0, 0) != 0 || Llamar(SYS_setresgid, -1, kNadie, -1) != 0 ||
        Llamar(SYS_setresuid, -1, kNadie, -1) != 0) {
        ADD_FAILURE() << "cannot become nobody: " << std::strerror(errno);
        return;
    }
    m_cambiado = true;
    // The change of user emptied the effective capabilities; the permitted
    // ones stay (the saved id is root): take back only the search.
    __user_cap_header_struct cabecera = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct datos[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &cabecera, datos) != 0) {
        ADD_FAILURE() << "capget: " << std::strerror(errno);
        return;
    }
    for (auto& d : datos) {
        d.effective = 0;
    }
    datos[CAP_TO_INDEX(CAP_DAC_READ_SEARCH)].effective = CAP_TO_MASK(CAP_DAC_READ_SEARCH);
    if (::syscall(SYS_capset, &cabecera, datos) != 0) {
        ADD_FAILURE() << "capset: " << std::strerror(errno);
    }
}

ComoNadie::~ComoNadie() {
    if (!m_cambiado) {
        return;
    }
    // Root again first: that brings the capabilities to change the groups.
    if (Llamar(SYS_setresuid, -1, 0, -1) != 0 || Llamar(SYS_setresgid, -1, 0, -1) != 0 ||
        Llamar(SYS_setgroups, static_cast<long>(m_grupos.size()), reinterpret_cast<long>(m_grupos.data()),
               0) != 0) {
        ADD_FAILURE() << "cannot become root again: " << std::strerror(errno);
    }
}

} // namespace plcmon::testsupport
