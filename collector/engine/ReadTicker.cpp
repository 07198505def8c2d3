/*
 * Keeps one timer per distinct interval and ticks the members that are due when it fires. Join()
 * puts a member into its interval's group, and arm() sets the group's timer for the earliest due
 * time. When it fires, timerEvent() finds the group by timer id, and serve() ticks the due members
 * and arms it again. A Membership carries the interval and id by which leave() finds the entry,
 * and a plain pointer to the ticker, which must therefore outlive it.
 */
#include "collector/engine/ReadTicker.h"

#include <QTimerEvent>
#include <algorithm>
#include <optional>
#include <utility>

namespace kx70 {

ReadTicker::Membership::Membership(Membership&& other) noexcept
    : ticker_(std::exchange(other.ticker_, nullptr)), interval_(other.interval_), id_(other.id_) {}

ReadTicker::Membership& ReadTicker::Membership::operator=(Membership&& other) noexcept {
    if (this != &other) {
        leave();
        ticker_ = std::exchange(other.ticker_, nullptr);
        interval_ = other.interval_;
        id_ = other.id_;
    }
    return *this;
}

ReadTicker::Membership::~Membership() { leave(); }

void ReadTicker::Membership::leave() {
    // The pointer is cleared before the call, so leaving a second time does nothing.
    if (ticker_ != nullptr) std::exchange(ticker_, nullptr)->leave(interval_, id_);
}

ReadTicker::~ReadTicker() {
    for (const auto& [interval, group] : groups_)
        if (group.timerId != 0) killTimer(group.timerId);
}

ReadTicker::Membership ReadTicker::Join(Member& member, std::chrono::milliseconds interval, SteadyTime first) {
    Group& group = groups_.try_emplace(interval, interval).first->second;
    const TickQueue::Id id = nextId_++;
    group.members.emplace(id, &member);
    group.queue.Add(id, first);
    // During serve() the timer is already gone, and serve() arms once after its loop.
    if (!group.serving) arm(group);
    return Membership(this, interval, id);
}

void ReadTicker::leave(std::chrono::milliseconds interval, TickQueue::Id id) {
    const auto found = groups_.find(interval);
    if (found == groups_.end()) return;
    Group& group = found->second;
    group.members.erase(id);
    group.queue.Remove(id);
    if (group.serving) return;  // serve() settles the group when it is done
    if (group.members.empty()) {
        if (group.timerId != 0) killTimer(group.timerId);
        groups_.erase(found);
        return;
    }
    arm(group);
}

void ReadTicker::timerEvent(QTimerEvent* event) {
    for (auto& [interval, group] : groups_) {
        if (group.timerId != event->timerId()) continue;
        serve(interval, group);
        return;
    }
    killTimer(event->timerId());  // a group's timer that outlived it
}

void ReadTicker::serve(std::chrono::milliseconds interval, Group& group) {
    killTimer(std::exchange(group.timerId, 0));
    // While this is set, leave() keeps even an empty group, since this function still refers to
    // it.
    group.serving = true;
    // Members may leave, or others join, while the due ones tick.
    const auto now = std::max(std::chrono::steady_clock::now(), group.armedFor);
    for (const TickQueue::Served& served : group.queue.ServeDue(now)) {
        // Looked up anew for each entry: an earlier Tick() in this loop may have ended this
        // membership, and its member may be gone.
        const auto member = group.members.find(served.id);
        if (member != group.members.end()) member->second->Tick(served.dropped);
    }
    group.serving = false;
    if (group.members.empty()) {
        groups_.erase(interval);
        return;
    }
    arm(group);
}

void ReadTicker::arm(Group& group) {
    const std::optional<SteadyTime> due = group.queue.NextDue();
    if (group.timerId != 0) {
        if (due == group.armedFor) return;
        killTimer(std::exchange(group.timerId, 0));
    }
    if (!due) return;
    // Rounded up, as 2.3 ms cut to 2 would wake before the due time; an overdue entry gives a
    // negative wait, raised to zero below.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - std::chrono::steady_clock::now());
    group.timerId = startTimer(std::max(wait, std::chrono::milliseconds::zero()), Qt::PreciseTimer);
    group.armedFor = *due;
}

}  // namespace kx70
