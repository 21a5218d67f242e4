/*
 * Gathers memory figures from /proc/meminfo and disk space from statvfs, reading the system anew
 * on each query and keeping no state. ReadMemInfo loads the text and ParseMemInfo picks out the
 * figures, so the parsing can run on any text. A figure that cannot be had travels as -1 up to the
 * caller.
 */
#include "platform/Recursos.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <string>

#include <malloc.h>
#include <sys/statvfs.h>

namespace plcmon::platform {

namespace {

// The kB figure of the line "Key:   1234 kB", or -1.
long long Field(std::string_view text, std::string_view key) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(at, end - at);
        // After a last line without a newline this lies past the end of the text, which ends the
        // loop.
        at = end + 1;
        // The colon must follow the key directly, so a key that merely begins a longer name does
        // not match. The size test comes first and keeps line[key.size()] in range.
        if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ':') {
            continue;
        }
        line.remove_prefix(key.size() + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            line.remove_prefix(1);
        }
        long long value = -1;
        // from_chars does not skip leading blanks, hence the loop above, and it stops at the first
        // non-digit: "1234 kB" gives 1234.
        const auto [ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), value);
        if (ec != std::errc() || ptr == line.data() || value < 0) {
            return -1;
        }
        return value;
    }
    return -1;
}

MemInfo ReadMemInfo() {
    std::ifstream file("/proc/meminfo");
    if (!file) {
        return {};
    }
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return ParseMemInfo(text);
}

} // namespace

MemInfo ParseMemInfo(std::string_view text) {
    MemInfo info;
    info.totalKb = Field(text, "MemTotal");
    info.availableKb = Field(text, "MemAvailable");
    if (info.availableKb < 0) {
        const long long free = Field(text, "MemFree");
        const long long buffers = Field(text, "Buffers");
        const long long cached = Field(text, "Cached");
        // A sum with one part missing would be wrong, so the figure then stays -1.
        if (free >= 0 && buffers >= 0 && cached >= 0) {
            info.availableKb = free + buffers + cached;
        }
    }
    return info;
}

int PercentAvailable(const MemInfo& info) {
    if (info.totalKb <= 0 || info.availableKb < 0) {
        return -1;
    }
    // Multiplying before dividing keeps the fraction: 3000 of 8000 kB gives 300000 / 8000 = 37,
    // where dividing first would give 0. The min caps the result at 100.
    return static_cast<int>(std::min(info.availableKb, info.totalKb) * 100 / info.totalKb);
}

int FreeSystemResourcesPercent() {
    return PercentAvailable(ReadMemInfo());
}

long long FreeHeapBytes() {
    const MemInfo info = ReadMemInfo();
    if (info.availableKb < 0) {
        return -1;
    }
    const struct mallinfo2 heap = ::mallinfo2();
    return info.availableKb * 1024 + static_cast<long long>(heap.fordblks);
}

long long FreeDiskBytes() {
    struct statvfs fs = {};
    if (::statvfs(".", &fs) != 0) {
        return -1;
    }
    // f_bavail counts units of f_frsize; the block size stands in when that field is 0.
    const unsigned long unit = fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize;
    return static_cast<long long>(fs.f_bavail) * static_cast<long long>(unit);
}

} // namespace plcmon::platform
