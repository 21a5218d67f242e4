#pragma once
// Free-resource figures for the status panel and the credits box: the
// stand-ins for GetFreeSystemResources, the run-time library's free heap
// and the free space of the current drive.
#include <string_view>

namespace plcmon::platform {

// Whole percentage of available memory (MemAvailable / MemTotal of
// /proc/meminfo, truncated), 0..100; -1 when it cannot be read.
int FreeSystemResourcesPercent();

// Bytes of free memory for the program: MemAvailable plus the free bytes
// inside the blocks the allocator already holds (mallinfo2().fordblks);
// -1 when /proc/meminfo cannot be read.
long long FreeHeapBytes();

// Bytes free for an unprivileged user on the file system of the current
// directory (statvfs(".") f_bavail * f_frsize); -1 when statvfs fails.
long long FreeDiskBytes();

// The two figures of a /proc/meminfo text, in kB; -1 for one that is
// missing. Without MemAvailable (kernels before 3.14) the available figure
// is MemFree + Buffers + Cached.
struct MemInfo {
    long long totalKb = -1;
    long long availableKb = -1;
};
MemInfo ParseMemInfo(std::string_view text);

// Percentage from the figures: -1 when either is missing or the total is 0.
int PercentAvailable(const MemInfo& info);

} // namespace plcmon::platform
