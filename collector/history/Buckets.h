#pragma once
// A range cut into at most N buckets of one step, each with the min, max and mean of every
// reading in it, so no peak or dip is lost to sampling. A bucket without readings is left out:
// that is a gap, and a chart must not draw across it.
#include <cstdint>
#include <limits>

namespace kx70 {

struct ReadingStats {
    float min = std::numeric_limits<float>::infinity();
    float max = -std::numeric_limits<float>::infinity();
    double sum = 0;
    std::uint32_t count = 0;

    void Add(float value) {
        if (value < min) min = value;
        if (value > max) max = value;
        sum += value;
        ++count;
    }
    void Merge(const ReadingStats& other) {
        if (other.min < min) min = other.min;
        if (other.max > max) max = other.max;
        sum += other.sum;
        count += other.count;
    }
    double Mean() const { return count == 0 ? 0 : sum / count; }
};

inline constexpr std::int64_t kSecondsPerMinute = 60;

struct BucketPlan {
    std::int64_t from = 0;  // the first bucket's start: a multiple of step
    std::int64_t to = 0;    // the end asked for: readings at or after it are not taken
    std::int64_t step = 1;  // seconds; a whole number of minutes from one minute up

    std::int64_t Count() const { return to <= from ? 0 : (to - from + step - 1) / step; }
    std::int64_t StartOf(std::int64_t seconds) const { return from + (seconds - from) / step * step; }
    bool Holds(std::int64_t seconds) const { return seconds >= from && seconds < to; }
};

// [from, to) in at most points buckets (points from 1). A step of a minute or more is a whole
// number of minutes, so buckets are made of whole minutes.
BucketPlan PlanBuckets(std::int64_t from, std::int64_t to, std::int64_t points);

}  // namespace kx70
