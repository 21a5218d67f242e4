#pragma once
// Small helpers shared by the benchmark programs: order statistics of a
// sample, clocks, CPU time, and the one output format the run script reads
// ("RESULT key value", one figure per line).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <time.h>

namespace plcmon::bench {

inline std::int64_t MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

inline std::int64_t ThreadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// User plus system time of the whole process (all threads), in ns.
inline std::int64_t ProcessCpuNs() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    auto ns = [](const timeval& tv) {
        return std::int64_t(tv.tv_sec) * 1'000'000'000 + std::int64_t(tv.tv_usec) * 1000;
    };
    return ns(ru.ru_utime) + ns(ru.ru_stime);
}

// A size of /proc/self/status in kB ("VmRSS:", "VmHWM:"), -1 when not there.
inline long EstadoKb(const std::string& clave) {
    std::ifstream status("/proc/self/status");
    std::string k;
    while (status >> k) {
        if (k == clave) {
            long kb = 0;
            status >> kb;
            return kb;
        }
        status.ignore(1 << 12, '\n');
    }
    return -1;
}

// The resident size now, in kB.
inline long RssKb() {
    return EstadoKb("VmRSS:");
}

// The q-quantile (0..1) by the nearest-rank rule; the sample is sorted in place.
inline double Cuantil(std::vector<double>& v, double q) {
    if (v.empty()) {
        return 0.0;
    }
    std::sort(v.begin(), v.end());
    const auto rank = static_cast<std::size_t>(q * double(v.size() - 1) + 0.5);
    return v[std::min(rank, v.size() - 1)];
}

inline void Resultado(const std::string& clave, double valor) {
    std::printf("RESULT %s %.6g\n", clave.c_str(), valor);
    std::fflush(stdout);
}

inline void ResultadoTexto(const std::string& clave, const std::string& valor) {
    std::printf("RESULT %s %s\n", clave.c_str(), valor.c_str());
    std::fflush(stdout);
}

} // namespace plcmon::bench
