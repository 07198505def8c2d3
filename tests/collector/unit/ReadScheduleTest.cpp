// The read grid: ticks keep their places whatever a read costs; missed ticks are dropped;
// units on one interval share a timer, each on its own grid; spread units read at places of
// their own that survive a restart.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "collector/engine/ReadSchedule.h"

namespace {

using namespace std::chrono_literals;

// Times are computed from clock values passed in as arguments, so the tests run without waiting
// and give the same result each time. NextTick finds the next place on a grid, StepFrom does so
// from the tick just served and counts those passed over, and TickQueue does it for several units
// at once. SpreadPhase, DelayToPhase and FirstTick decide where a unit's grid begins. The tables
// write times as offsets from a start and the tests add that start before the call. Most cases use
// an interval of 2000 ms, so grid places are easy to check by eye.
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

// The next tick lies strictly after now: at exactly 4000 it is 6000. At 9500 it is 10000, with no
// catching up on 2000 to 8000. At 1998 it is 2000, so a timer that fires slightly early would be
// given the same tick again; StepFrom avoids that by also knowing which tick was served. Before
// the start the answer is the first tick after it, not the start itself.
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
    // Ticks strictly between the one served and the one due next, so neither of these two counts.
    std::uint64_t dropped;
};

void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class StepTable : public ::testing::TestWithParam<StepCase> {};

TEST_P(StepTable, TicksPassedOverAreCounted) {
    const kx70::SteadyTime start{std::chrono::hours(1000)};
    const StepCase& c = GetParam();
    const kx70::TickStep step = kx70::StepFrom(start, 2000ms, start + c.served, start + c.now);
    EXPECT_EQ(step.due - start, c.due);
    EXPECT_EQ(step.dropped, c.dropped);
}

// The count is the distance from served to due in intervals, less one. Served 4000 and fired at
// 11000 gives due 12000: 8000 ms are four intervals, so three ticks were dropped, 6000, 8000 and
// 10000. Firing at exactly 6000 already drops that tick and moves on to 8000. A timer that fires
// at 3998 for the tick at 4000 must get 6000, or the unit would be read twice for one tick.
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

namespace {

using kx70::TickQueue;

// One unit's tick as the queue serves it, and the earliest tick left queued.
struct ServeStep {
    std::chrono::milliseconds now;  // since the start
    // Listed in the order they must be served, since the test compares place by place. Empty when
    // nothing is due yet.
    std::vector<TickQueue::Served> served;
    // The earliest across the units left, which need not belong to one just served.
    std::chrono::milliseconds nextDue;
};

struct QueueCase {
    const char* name;
    std::vector<std::pair<TickQueue::Id, std::chrono::milliseconds>> added;  // first ticks since the start
    std::vector<TickQueue::Id> removed;                                     // before the first step
    std::vector<ServeStep> steps;
};

void PrintTo(const QueueCase& c, std::ostream* os) { *os << c.name; }

class QueueTable : public ::testing::TestWithParam<QueueCase> {};

// Units on one interval, served by one timer: each keeps its own grid and its own count of
// ticks passed over.
TEST_P(QueueTable, EachUnitKeepsItsOwnGridAndCount) {
    const kx70::SteadyTime start{std::chrono::hours(1000)};
    const QueueCase& c = GetParam();
    TickQueue queue(2000ms);
    // Units are added before any are removed, so a removal case takes out ticks that are already
    // queued.
    for (const auto& [id, first] : c.added) queue.Add(id, start + first);
    for (const TickQueue::Id id : c.removed) queue.Remove(id);
    for (const ServeStep& step : c.steps) {
        // Serving also queues the unit's following tick, so each step builds on the ones before it
        // and the steps of a case can't be reordered.
        const auto served = queue.ServeDue(start + step.now);
        // Must stop the test on a mismatch: the loop below indexes both lists by the length of
        // one.
        ASSERT_EQ(served.size(), step.served.size()) << "at " << step.now.count() << " ms";
        for (std::size_t i = 0; i < served.size(); ++i) {
            EXPECT_EQ(served[i].id, step.served[i].id) << "at " << step.now.count() << " ms, place " << i;
            EXPECT_EQ(served[i].dropped, step.served[i].dropped) << "at " << step.now.count() << " ms, unit " << served[i].id;
        }
        // Each case leaves at least one unit in the queue, so a next tick must exist before it is
        // dereferenced.
        ASSERT_TRUE(queue.NextDue().has_value());
        EXPECT_EQ(*queue.NextDue() - start, step.nextDue) << "after " << step.now.count() << " ms";
    }
}

// In the spread case unit 3 is served at 2950, 50 ms late for its tick at 2900, and that delay
// must not move its grid; the next due is unit 1 at 3500. At 3999 in the late case both units are
// behind, one from 2000 and one from 2010, yet neither has reached its following tick, so nothing
// is dropped. Adding an id again at 700 must not move it or give it a second entry: it is served
// once at 0 and next at 2000.
INSTANTIATE_TEST_SUITE_P(
    SharedTimer, QueueTable,
    ::testing::Values(
        QueueCase{"all_at_once_then_every_interval",
                  {{1, 0ms}, {2, 0ms}, {3, 0ms}},
                  {},
                  {{0ms, {{1, 0}, {2, 0}, {3, 0}}, 2000ms}, {1999ms, {}, 2000ms}, {2001ms, {{1, 0}, {2, 0}, {3, 0}}, 4000ms}}},
        QueueCase{"spread_units_each_at_its_place",
                  {{1, 1500ms}, {2, 300ms}, {3, 900ms}},
                  {},
                  {{300ms, {{2, 0}}, 900ms},
                   {900ms, {{3, 0}}, 1500ms},
                   {1500ms, {{1, 0}}, 2300ms},
                   {2300ms, {{2, 0}}, 2900ms},
                   {2950ms, {{3, 0}}, 3500ms}}},
        QueueCase{"held_past_ticks_each_counts_its_own",
                  {{1, 0ms}, {2, 1000ms}},
                  {},
                  {{0ms, {{1, 0}}, 1000ms},
                   {1000ms, {{2, 0}}, 2000ms},
                   // held from 2000 to 7500: unit 1 passed over 4000 and 6000, unit 2 over 5000 and 7000
                   {7500ms, {{1, 2}, {2, 2}}, 8000ms},
                   {8000ms, {{1, 0}}, 9000ms}}},
        QueueCase{"late_within_the_interval_drops_nothing",
                  {{1, 0ms}, {2, 10ms}},
                  {},
                  {{0ms, {{1, 0}}, 10ms}, {1990ms, {{2, 0}}, 2000ms}, {3999ms, {{1, 0}, {2, 0}}, 4000ms}}},
        QueueCase{"a_unit_removed_is_not_served",
                  {{1, 0ms}, {2, 0ms}, {3, 500ms}},
                  {2},
                  {{0ms, {{1, 0}}, 500ms}, {500ms, {{3, 0}}, 2000ms}}},
        QueueCase{"an_id_added_twice_keeps_its_first_grid",
                  {{1, 0ms}, {1, 700ms}},
                  {},
                  {{0ms, {{1, 0}}, 2000ms}, {2000ms, {{1, 0}}, 4000ms}}},
        QueueCase{"a_unit_joining_late_keeps_its_own_grid",
                  {{1, 0ms}, {2, 4321ms}},
                  {},
                  {{0ms, {{1, 0}}, 2000ms},
                   {2000ms, {{1, 0}}, 4000ms},
                   {4000ms, {{1, 0}}, 4321ms},
                   {4321ms, {{2, 0}}, 6000ms},
                   {6000ms, {{1, 0}}, 6321ms}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QueueTable, EmptyAfterItsLastUnitIsRemoved) {
    TickQueue queue(1000ms);
    queue.Add(7, kx70::SteadyTime{});
    queue.Remove(7);
    // Removing an id that is already gone must have no effect.
    queue.Remove(7);
    EXPECT_TRUE(queue.Empty());
    EXPECT_FALSE(queue.NextDue().has_value());
    // Ten seconds is well past the removed unit's first tick, so a tick left behind would be
    // served here.
    EXPECT_TRUE(queue.ServeDue(kx70::SteadyTime{} + 10s).empty());
}

}  // namespace

namespace {

// The hash is documented (64-bit FNV-1a of the name): a unit keeps its place across
// restarts and versions, and others can compute it.
TEST(Spread, PlaceIsTheFnv1aHashOfTheNameModuloTheInterval) {
    EXPECT_EQ(kx70::SpreadPhase("", 1000000ms), std::chrono::milliseconds(0xcbf29ce484222325ULL % 1000000));
    // The next two places come from one hash: 2000 divides 60000, so 7730 modulo 2000 is again
    // 1730. Changing the hash would move the units to other places after an upgrade.
    EXPECT_EQ(kx70::SpreadPhase("hall", 2000ms), 1730ms);
    EXPECT_EQ(kx70::SpreadPhase("hall", 60000ms), 7730ms);
    EXPECT_EQ(kx70::SpreadPhase("u0", 2000ms), 96ms);
}

TEST(Spread, AThousandUnitsFillTheIntervalEvenly) {
    // 1,000 units over 2 s in slots of 100 ms: about 50 each; none empty, none crowded.
    std::array<int, 20> slots{};
    for (int i = 0; i < 1000; ++i) {
        const auto phase = kx70::SpreadPhase("u" + std::to_string(i), 2000ms);
        ASSERT_GE(phase, 0ms);
        // Must stop the test, because the phase picks the array slot below: 1999 ms gives slot 19,
        // the last, and 2000 ms would write past the end.
        ASSERT_LT(phase, 2000ms);
        ++slots[static_cast<std::size_t>(phase / 100ms)];
    }
    // The bounds are half and twice the mean of 50. Names and hash are fixed, so the counts don't
    // vary between runs.
    for (const int count : slots) {
        EXPECT_GE(count, 25);
        EXPECT_LE(count, 100);
    }
}

struct DelayCase {
    const char* name;
    std::chrono::milliseconds phase;
    std::chrono::milliseconds wallSinceEpoch;
    std::chrono::milliseconds delay;
};

void PrintTo(const DelayCase& c, std::ostream* os) { *os << c.name; }

class DelayTable : public ::testing::TestWithParam<DelayCase> {};

TEST_P(DelayTable, TheFirstReadFallsAtThePlaceOnTheWallClock) {
    const DelayCase& c = GetParam();
    const kx70::WallTime wallNow{c.wallSinceEpoch};
    EXPECT_EQ(kx70::DelayToPhase(c.phase, 2000ms, wallNow), c.delay);
}

// The wait is the place less the wall clock's position in its interval, wrapped to stay from 0 to
// below 2000 ms. At position 200, place 1500 gives 1300, and place 100 gives -100, wrapped to
// 1900. Exactly at the place the wait is 0, not a whole interval. Before the epoch, -1700 lies 300
// past the grid line at -2000, so place 500 is 200 away; the sign of a C++ remainder must not leak
// into the result.
INSTANTIATE_TEST_SUITE_P(
    Spread, DelayTable,
    ::testing::Values(DelayCase{"place_still_ahead", 1500ms, 1'700'000'000'200ms, 1300ms},
                      DelayCase{"place_just_passed", 100ms, 1'700'000'000'200ms, 1900ms},
                      DelayCase{"right_at_the_place", 200ms, 1'700'000'000'200ms, 0ms},
                      DelayCase{"place_zero_at_the_end_of_an_interval", 0ms, 1'700'000'001'999ms, 1ms},
                      DelayCase{"clock_before_the_epoch", 500ms, -1'700ms, 200ms}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Spread, ARestartKeepsTheUnitsPlace) {
    // Started twice, at different moments of the steady and the wall clock: the first read
    // falls at the same place of the wall clock's grid of intervals.
    const auto firstReadOnTheWallClock = [](kx70::SteadyTime steadyNow, kx70::WallTime wallNow) {
        const kx70::SteadyTime first = kx70::FirstTick("cellar", 2000ms, true, steadyNow, wallNow);
        // The first read comes within one interval, so spreading delays a unit by less than one
        // interval after a start.
        EXPECT_GE(first, steadyNow);
        EXPECT_LT(first, steadyNow + 2000ms);
        // Adds the wait measured on the steady clock to the wall clock's time, which gives the
        // moment of the read on the wall clock and so its place in the interval.
        return (wallNow.time_since_epoch() + (first - steadyNow)) % 2000ms;
    };
    // The two starts lie at positions 123 and 1999 of their wall clock intervals, with unrelated
    // steady times, so a place taken from either clock's start would differ.
    const auto once = firstReadOnTheWallClock(kx70::SteadyTime{5s}, kx70::WallTime{1'700'000'000'123ms});
    const auto again = firstReadOnTheWallClock(kx70::SteadyTime{99s}, kx70::WallTime{1'700'000'777'999ms});
    EXPECT_EQ(once, again);
    // Equal places alone could also come from a constant; this ties them to the unit's name.
    EXPECT_EQ(once, kx70::SpreadPhase("cellar", 2000ms));
}

TEST(Spread, WithoutSpreadTheFirstReadIsAtOnce) {
    const kx70::SteadyTime now{42s};
    // With spreading off neither the name nor the wall clock plays a part, so units started at the
    // same moment share their ticks.
    EXPECT_EQ(kx70::FirstTick("cellar", 2000ms, false, now, kx70::WallTime{1'700'000'000'123ms}), now);
}

}  // namespace
