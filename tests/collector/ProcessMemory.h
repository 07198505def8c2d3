#pragma once
// What a process test's child holds in memory, from /proc.
#include <sys/types.h>

#include <fstream>
#include <string>

namespace kx70::test {

// The most memory the process has held so far (VmHWM), in KiB; -1 when it cannot be told.
inline long PeakKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    return -1;
}

}  // namespace kx70::test
