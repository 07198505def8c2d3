/*
 * Computes ticks from the fixed start rather than from the last firing, so delays do not add up.
 */
#include "collector/ReadSchedule.h"

#include <algorithm>

namespace kx70 {

SteadyTime NextTick(SteadyTime start, std::chrono::milliseconds interval, SteadyTime now) {
    if (now < start) return start + interval;
    const auto passed = (now - start) / interval;  // whole intervals since start
    return start + (passed + 1) * interval;
}

TickStep StepFrom(SteadyTime start, std::chrono::milliseconds interval, SteadyTime served, SteadyTime now) {
    // With start 0, interval 10, served 20 and now 47, due is 50, steps is 3 and two ticks (30 and
    // 40) were dropped. Taking the later of now and served keeps a timer firing at 19.9 from
    // getting tick 20 again.
    const SteadyTime due = NextTick(start, interval, std::max(now, served));
    const auto steps = (due - std::max(served, start)) / interval;  // at least 1
    return {due, static_cast<std::uint64_t>(std::max<decltype(steps)>(steps - 1, 0))};
}

}  // namespace kx70
