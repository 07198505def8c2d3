#include "collector/history/Buckets.h"

namespace kx70 {

namespace {
std::int64_t FloorTo(std::int64_t value, std::int64_t step) {
    const std::int64_t rest = value % step;
    return rest < 0 ? value - rest - step : value - rest;
}
}  // namespace

BucketPlan PlanBuckets(std::int64_t from, std::int64_t to, std::int64_t points) {
    BucketPlan plan;
    plan.to = to;
    const std::int64_t span = to > from ? to - from : 0;
    std::int64_t step = points > 0 ? (span + points - 1) / points : span;
    if (step < 1) step = 1;
    if (step >= kSecondsPerMinute) step = (step + kSecondsPerMinute - 1) / kSecondsPerMinute * kSecondsPerMinute;
    // Aligning the start may add a bucket; a step larger by one unit keeps the count.
    for (;;) {
        plan.step = step;
        plan.from = FloorTo(from, step);
        // Whole minutes: a reading's minute is in a bucket or not.
        if (step % kSecondsPerMinute == 0) plan.to = -FloorTo(-to, kSecondsPerMinute);
        if (plan.Count() <= points || points <= 0) break;
        step += step >= kSecondsPerMinute ? kSecondsPerMinute : 1;
    }
    return plan;
}

}  // namespace kx70
