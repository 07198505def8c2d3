// The read grid: ticks keep their places whatever a read costs; missed ticks are dropped.
#include <gtest/gtest.h>

#include "collector/ReadSchedule.h"

namespace {

using namespace std::chrono_literals;

struct TickCase {
    const char* name;
    std::chrono::milliseconds now;  // since the start
    std::chrono::milliseconds due;  // since the start
};

void PrintTo(const TickCase& c, std::ostream* os) { *os << c.name; }

class TickTable : public ::testing::TestWithParam<TickCase> {};

TEST_P(TickTable, NextTickStaysOnTheGrid) {
    const kx70::SteadyTime start{std::chrono::hours(1000)};
    EXPECT_EQ(kx70::NextTick(start, 2000ms, start + GetParam().now) - start, GetParam().due);
}

INSTANTIATE_TEST_SUITE_P(Grid, TickTable,
                         ::testing::Values(TickCase{"at_start", 0ms, 2000ms}, TickCase{"timer_a_little_late", 2013ms, 4000ms},
                                           TickCase{"timer_a_little_early", 1998ms, 2000ms},
                                           TickCase{"right_on_a_tick", 4000ms, 6000ms},
                                           TickCase{"slow_read_does_not_push", 2900ms, 4000ms},
                                           TickCase{"missed_ticks_dropped", 9500ms, 10000ms},
                                           TickCase{"clock_before_start", -5ms, 2000ms}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
