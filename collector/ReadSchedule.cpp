#include "collector/ReadSchedule.h"

namespace kx70 {

SteadyTime NextTick(SteadyTime start, std::chrono::milliseconds interval, SteadyTime now) {
    if (now < start) return start + interval;
    const auto passed = (now - start) / interval;  // whole intervals since start
    return start + (passed + 1) * interval;
}

}  // namespace kx70
