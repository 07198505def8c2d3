#pragma once
// Bounds how often one kind of line reaches the journal: at most perMinute in any minute
// from the first of them; past that, each is counted instead, and the next one told says how
// many were not. A thousand SIGHUPs write a handful of lines, not two thousand.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace kx70 {

class JournalRateBound {
public:
    using Time = std::chrono::steady_clock::time_point;

    explicit JournalRateBound(std::size_t perMinute) : perMinute_(perMinute) {}

    // Whether this one may be told now: then how many were not told since the last one told.
    std::optional<std::uint64_t> Take(Time now);

private:
    std::size_t perMinute_;
    Time windowStart_{};
    std::size_t toldInWindow_ = 0;
    std::uint64_t untold_ = 0;
};

}  // namespace kx70
