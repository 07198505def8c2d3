#pragma once
// The scanner's cursor and the latest reading of each sensor slot, shared with the chart.
#include <array>
#include <cstdint>

namespace kx70 {

inline constexpr int kSensorSlots = 7;
inline constexpr float kNoReading = -999.0f;

struct ReadingSet {
    std::int32_t FScanLine = 0;
    std::array<float, kSensorSlots> FReadings{};  // slot i (1..7) is FReadings[i - 1]

    float& Reading(int slot) { return FReadings[static_cast<std::size_t>(slot - 1)]; }
    float Reading(int slot) const { return FReadings[static_cast<std::size_t>(slot - 1)]; }
};

}  // namespace kx70
