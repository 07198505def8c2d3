#pragma once
// Writes days of one unit's daily logs as kx70d would have: plausible curves (a daily swing,
// slow weather, noise, a humidity that moves against the temperature), outages with no lines,
// and the second sensor renamed halfway, told in the unit's names file.
#include <cstdint>
#include <string>

namespace kx70 {

struct LogGeneration {
    std::string unitFolder;  // made when missing
    int days = 30;
    std::int64_t endUnixSeconds = 0;  // the last line's moment
    int intervalSeconds = 2;
    int sensors = 4;  // the last one in percent
    // An outage of outageMinutes every outageEveryHours (0: none).
    int outageEveryHours = 37;
    int outageMinutes = 90;
    std::uint32_t seed = 1;
};

// Lines written, or -1 when a file could not be written (problem says why).
std::int64_t GenerateLogs(const LogGeneration& settings, std::string& problem);

}  // namespace kx70
