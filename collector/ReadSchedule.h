#pragma once
// When a unit's next read is due: on the grid start + k * interval, so ticks keep their
// places whatever a read costs. Ticks missed while the event loop was held are dropped,
// not caught up in a burst.
#include <chrono>

namespace kx70 {

using SteadyTime = std::chrono::steady_clock::time_point;

// The first point of the grid (k >= 1) later than now.
SteadyTime NextTick(SteadyTime start, std::chrono::milliseconds interval, SteadyTime now);

}  // namespace kx70
