#pragma once
// kx70d's own use of the machine, as every Prometheus client library exports it
// (process_cpu_seconds_total and the rest), read afresh at each call from a few small
// sources: /proc/self/stat, the listing of /proc/self/fd and getrlimit. The boot time that
// the start time needs is read from /proc/stat once per process.
#include <cstdint>
#include <optional>
#include <string_view>

namespace kx70 {

// Each figure is absent when its source could not be read.
struct ProcessStats {
    std::optional<double> cpuSeconds;  // user and system time of all threads
    std::optional<std::uint64_t> residentBytes;
    std::optional<std::uint64_t> virtualBytes;
    std::optional<double> startTimeSeconds;  // Unix time
    std::optional<std::uint64_t> openFds;
    std::optional<std::uint64_t> maxFds;  // the soft limit
};

ProcessStats ReadProcessStats();

// The fields of /proc/PID/stat used here, in the kernel's units.
struct ProcStatFields {
    std::uint64_t userTicks = 0;
    std::uint64_t systemTicks = 0;
    std::uint64_t startTicks = 0;  // since boot
    std::uint64_t virtualBytes = 0;
    std::uint64_t residentPages = 0;
};

// The fields from the text of /proc/PID/stat, whose command name in parentheses may hold
// blanks and parentheses of its own. Empty when the text is not such a line.
std::optional<ProcStatFields> ParseProcStat(std::string_view text);

// The Unix time of the boot, from the "btime" line of /proc/stat's text.
std::optional<std::int64_t> ParseBootTime(std::string_view procStat);

}  // namespace kx70
