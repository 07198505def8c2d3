#pragma once
// When a unit's next read is due: on the grid start + k * interval, so ticks keep their
// places whatever a read costs. Ticks missed while the event loop was held are dropped,
// not caught up in a burst, and counted.
#include <chrono>
#include <cstdint>

namespace kx70 {

using SteadyTime = std::chrono::steady_clock::time_point;

// The first point of the grid (k >= 1) later than now.
SteadyTime NextTick(SteadyTime start, std::chrono::milliseconds interval, SteadyTime now);

struct TickStep {
    SteadyTime due;         // the next tick to serve
    std::uint64_t dropped;  // grid points between the tick served and due: they never fired
};

// The step from the tick just served (served, on the grid) to the next one, at now. A timer
// that fires a hair early still stands for the tick it was set for.
TickStep StepFrom(SteadyTime start, std::chrono::milliseconds interval, SteadyTime served, SteadyTime now);

}  // namespace kx70
