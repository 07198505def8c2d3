/*
 * Counts lines within a minute that opens with its first line; refusals add up until the next line
 * told takes the sum.
 */
#include "collector/journal/JournalRateBound.h"

#include <utility>

namespace kx70 {

std::optional<std::uint64_t> JournalRateBound::Take(Time now) {
    if (toldInWindow_ == 0 || now - windowStart_ >= std::chrono::minutes(1)) {
        windowStart_ = now;
        toldInWindow_ = 0;
    }
    if (toldInWindow_ >= perMinute_) {
        ++untold_;
        return std::nullopt;
    }
    ++toldInWindow_;
    return std::exchange(untold_, 0);
}

}  // namespace kx70
