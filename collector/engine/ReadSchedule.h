#pragma once
// When a unit's next read is due: on the grid start + k * interval, so ticks keep their
// places whatever a read costs. Ticks missed while the event loop was held are dropped,
// not caught up in a burst, and counted.
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "collector/model/Clocks.h"

namespace kx70 {

// The first point of the grid (k >= 1) later than now.
SteadyTime NextTick(SteadyTime start, std::chrono::milliseconds interval, SteadyTime now);

struct TickStep {
    SteadyTime due;         // the next tick to serve
    std::uint64_t dropped;  // grid points between the tick served and due: they never fired
};

// The step from the tick just served (served, on the grid) to the next one, at now. A timer
// that fires a hair early still stands for the tick it was set for.
TickStep StepFrom(SteadyTime start, std::chrono::milliseconds interval, SteadyTime served, SteadyTime now);

// Spreading: each unit reads at its own place within the interval rather than all at once.
// The place is the 64-bit FNV-1a hash of the unit's name modulo the interval in
// milliseconds, counted on the grid of intervals since the Unix epoch, so a restart, or
// another instance given the same unit, keeps it.
std::chrono::milliseconds SpreadPhase(std::string_view unitName, std::chrono::milliseconds interval);

// How long after wallNow the place phase next comes round: from 0 up to the interval.
std::chrono::milliseconds DelayToPhase(std::chrono::milliseconds phase, std::chrono::milliseconds interval,
                                       WallTime wallNow);

// A unit's first read: at once, or spread, at its place within the interval.
SteadyTime FirstTick(std::string_view unitName, std::chrono::milliseconds interval, bool spread, SteadyTime now,
                     WallTime wallNow);

// The units that share one interval, each on its own grid (its first tick + k * interval),
// kept in the order their ticks fall due, so one timer serves them all.
class TickQueue {
public:
    using Id = std::uint64_t;
    struct Served {
        Id id;
        std::uint64_t dropped;  // grid points passed over since this unit's last tick
    };

    explicit TickQueue(std::chrono::milliseconds interval) : interval_(interval) {}

    // first is the unit's first tick and the start of its grid. An id already queued is
    // left as it is.
    void Add(Id id, SteadyTime first);
    void Remove(Id id);
    bool Empty() const { return due_.empty(); }
    // The earliest tick of any unit queued.
    std::optional<SteadyTime> NextDue() const;
    // Each unit whose tick is due by now, in order, stepped on to its next tick. A timer
    // that fires a hair early passes the time it was set for as now.
    std::vector<Served> ServeDue(SteadyTime now);

private:
    struct Grid {
        SteadyTime start;
        SteadyTime due;
    };

    std::chrono::milliseconds interval_;
    std::unordered_map<Id, Grid> grids_;
    std::set<std::pair<SteadyTime, Id>> due_;
};

}  // namespace kx70
