/*
 * Works out tick times by arithmetic on fixed grids and keeps a queue of them. TickQueue holds
 * each id twice, in grids_ by id and in due_ by time, and the two must agree on the due time;
 * ServeDue steps both on through StepFrom.
 */
#include "collector/engine/ReadSchedule.h"

#include <algorithm>

namespace kx70 {

SteadyTime NextTick(SteadyTime start, std::chrono::milliseconds interval, SteadyTime now) {
    // Without this, a now several intervals before start would give a negative count and a tick
    // before the grid's first.
    if (now < start) return start + interval;
    const auto passed = (now - start) / interval;  // whole intervals since start
    return start + (passed + 1) * interval;
}

TickStep StepFrom(SteadyTime start, std::chrono::milliseconds interval, SteadyTime served, SteadyTime now) {
    const SteadyTime due = NextTick(start, interval, std::max(now, served));
    // With start 0, interval 10 s, served 10 and now 35, due is 40 and steps is 3, so the ticks at
    // 20 and 30 count as dropped.
    const auto steps = (due - std::max(served, start)) / interval;  // at least 1
    return {due, static_cast<std::uint64_t>(std::max<decltype(steps)>(steps - 1, 0))};
}

std::chrono::milliseconds SpreadPhase(std::string_view unitName, std::chrono::milliseconds interval) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : unitName) {
        // The cast keeps bytes above 127 from being sign-extended where char is signed, which
        // would change the hash.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return std::chrono::milliseconds(static_cast<std::int64_t>(hash % static_cast<std::uint64_t>(interval.count())));
}

std::chrono::milliseconds DelayToPhase(std::chrono::milliseconds phase, std::chrono::milliseconds interval,
                                       WallTime wallNow) {
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::milliseconds>(wallNow.time_since_epoch());
    // The place within the current interval; a clock before the epoch still counts upwards.
    const auto place = ((sinceEpoch % interval) + interval) % interval;
    // With interval 60 s, phase 10 and place 45, -35 becomes 25; equal places give 0.
    return ((phase - place) % interval + interval) % interval;
}

SteadyTime FirstTick(std::string_view unitName, std::chrono::milliseconds interval, bool spread, SteadyTime now,
                     WallTime wallNow) {
    if (!spread) return now;
    return now + DelayToPhase(SpreadPhase(unitName, interval), interval, wallNow);
}

void TickQueue::Add(Id id, SteadyTime first) {
    if (!grids_.emplace(id, Grid{first, first}).second) return;
    due_.emplace(first, id);
}

void TickQueue::Remove(Id id) {
    const auto found = grids_.find(id);
    if (found == grids_.end()) return;
    // The key is rebuilt from the grid's due, so it must match the queued one exactly.
    due_.erase({found->second.due, id});
    grids_.erase(found);
}

std::optional<SteadyTime> TickQueue::NextDue() const {
    if (due_.empty()) return std::nullopt;
    return due_.begin()->first;
}

std::vector<TickQueue::Served> TickQueue::ServeDue(SteadyTime now) {
    std::vector<Served> served;
    while (!due_.empty() && due_.begin()->first <= now) {
        // The node moves to its next place; no allocation per tick.
        auto node = due_.extract(due_.begin());
        Grid& grid = grids_.at(node.value().second);
        const TickStep step = StepFrom(grid.start, interval_, grid.due, now);
        served.push_back({node.value().second, step.dropped});
        grid.due = step.due;
        // The key may change only while the node is outside the set. The new due is later than
        // now, so an id is served once per call and the loop ends.
        node.value().first = step.due;
        due_.insert(std::move(node));
    }
    return served;
}

}  // namespace kx70
