// The read grid: ticks keep their places whatever a read costs; missed ticks are dropped.
#include <gtest/gtest.h>

#include "collector/ReadSchedule.h"

namespace {

using namespace std::chrono_literals;

struct TickCase {
    const char* name;
    std::chrono::milliseconds now;  // since the start
    // Strictly later than now and a whole multiple of 2000 ms after start: exactly on 4000 gives
    // 6000, and 5 ms before start still gives 2000, not 0.
    std::chrono::milliseconds due;  // since the start
};

// GoogleTest finds this by argument lookup and prints the row's name in a failure instead of the
// struct's raw bytes.
void PrintTo(const TickCase& c, std::ostream* os) { *os << c.name; }

class TickTable : public ::testing::TestWithParam<TickCase> {};

TEST_P(TickTable, NextTickStaysOnTheGrid) {
    // Far enough from the clock's zero that a now before start is still a positive time.
    const kx70::SteadyTime start{std::chrono::hours(1000)};
    EXPECT_EQ(kx70::NextTick(start, 2000ms, start + GetParam().now) - start, GetParam().due);
}

// The row names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Grid, TickTable,
                         ::testing::Values(TickCase{"at_start", 0ms, 2000ms}, TickCase{"timer_a_little_late", 2013ms, 4000ms},
                                           TickCase{"timer_a_little_early", 1998ms, 2000ms},
                                           TickCase{"right_on_a_tick", 4000ms, 6000ms},
                                           TickCase{"slow_read_does_not_push", 2900ms, 4000ms},
                                           TickCase{"missed_ticks_dropped", 9500ms, 10000ms},
                                           TickCase{"clock_before_start", -5ms, 2000ms}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

struct StepCase {
    const char* name;
    std::chrono::milliseconds served;  // the tick just served, since the start
    std::chrono::milliseconds now;     // when its timer fired, since the start
    std::chrono::milliseconds due;
    // Ticks after served that had come by now, one falling exactly on now included; equal to (due
    // - served) / 2000 ms - 1.
    std::uint64_t dropped;
};

void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class StepTable : public ::testing::TestWithParam<StepCase> {};

TEST_P(StepTable, TicksPassedOverAreCounted) {
    const kx70::SteadyTime start{std::chrono::hours(1000)};
    const StepCase& c = GetParam();
    // Unlike NextTick, this also knows the tick just served: a timer firing at 3998 for tick 4000
    // must move on to 6000, not serve 4000 twice.
    const kx70::TickStep step = kx70::StepFrom(start, 2000ms, start + c.served, start + c.now);
    EXPECT_EQ(step.due - start, c.due);
    EXPECT_EQ(step.dropped, c.dropped);
}

// In held_past_three, 6000, 8000 and 10000 have gone by at 11000, so three are dropped and 12000
// is due.
INSTANTIATE_TEST_SUITE_P(
    Late, StepTable,
    ::testing::Values(StepCase{"first_read", 0ms, 3ms, 2000ms, 0}, StepCase{"on_time", 4000ms, 4001ms, 6000ms, 0},
                      StepCase{"a_hair_early", 4000ms, 3998ms, 6000ms, 0},
                      StepCase{"late_within_its_interval", 4000ms, 5999ms, 6000ms, 0},
                      StepCase{"held_right_to_the_next", 4000ms, 6000ms, 8000ms, 1},
                      StepCase{"held_past_one", 4000ms, 6500ms, 8000ms, 1},
                      StepCase{"held_past_three", 4000ms, 11000ms, 12000ms, 3},
                      StepCase{"held_an_hour", 0ms, 3600000ms + 1ms, 3602000ms, 1800}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
