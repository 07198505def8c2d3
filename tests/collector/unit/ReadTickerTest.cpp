// The shared timer on the real event loop: units on one interval, each at its own place,
// tick in turn and each counts its own ticks; members leaving and joining at any time,
// also from inside a tick. Checked by order and counts, never by the clock.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "collector/EventLoop.h"
#include "collector/engine/ReadTicker.h"

namespace {

using namespace std::chrono_literals;
using kx70::ReadTicker;
using kx70::test::RunUntil;

class Recorder : public ReadTicker::Member {
public:
    Recorder(char name, std::string& order) : name_(name), order_(order) {}

    void Tick(std::uint64_t dropped) override {
        order_ += name_;
        gridPoints += 1 + dropped;
        ++ticks;
        if (onTick) onTick();
    }

    std::uint64_t gridPoints = 0;  // ticks served and passed over: the unit's own grid so far
    int ticks = 0;
    std::function<void()> onTick;

private:
    char name_;
    std::string& order_;
};

bool Alternates(const std::string& order, const std::string& cycle) {
    for (std::size_t i = 0; i < order.size(); ++i)
        if (order[i] != cycle[i % cycle.size()]) return false;
    return true;
}

TEST(ReadTicker, UnitsOnOneIntervalTickInTurnEachAtItsPlace) {
    ReadTicker ticker;
    std::string order;
    Recorder a('a', order), b('b', order), c('c', order);
    const auto now = std::chrono::steady_clock::now();
    // b sits a third of the way into the interval, c two thirds; a at the start.
    auto membershipC = ticker.Join(c, 300ms, now + 200ms);
    auto membershipA = ticker.Join(a, 300ms, now);
    auto membershipB = ticker.Join(b, 300ms, now + 100ms);
    ASSERT_TRUE(RunUntil([&] { return c.ticks >= 4; }, 10s)) << order;
    // However late the loop ran, each unit's grid points come round once per interval in
    // the order of their places.
    EXPECT_TRUE(Alternates(order, "abc")) << order;
    EXPECT_LE(a.gridPoints - c.gridPoints, 1u);
    EXPECT_LE(a.gridPoints - b.gridPoints, 1u);
    EXPECT_GE(b.gridPoints, c.gridPoints);
}

TEST(ReadTicker, TicksPassedWhileTheLoopWasHeldAreCountedByEachUnit) {
    ReadTicker ticker;
    std::string order;
    Recorder a('a', order), b('b', order);
    const auto now = std::chrono::steady_clock::now();
    auto membershipA = ticker.Join(a, 100ms, now);
    auto membershipB = ticker.Join(b, 100ms, now + 50ms);
    bool held = false;
    // a's place comes before b's: at each of b's ticks a has passed as many grid points as
    // b, or one more, held or not.
    std::string uneven;
    b.onTick = [&] {
        if (a.gridPoints < b.gridPoints || a.gridPoints > b.gridPoints + 1)
            uneven += order + ": a " + std::to_string(a.gridPoints) + " b " + std::to_string(b.gridPoints) + "\n";
        // The loop is held for three and a half intervals inside b's second tick.
        if (b.ticks == 2 && !held) {
            held = true;
            std::this_thread::sleep_for(350ms);
        }
    };
    ASSERT_TRUE(RunUntil([&] { return b.ticks >= 4; }, 10s)) << order;
    EXPECT_EQ(uneven, "");
    // Both units passed over the stretch held: at least two grid points each, counted, not
    // caught up in a burst.
    EXPECT_GE(a.gridPoints, static_cast<std::uint64_t>(a.ticks) + 2) << order;
    EXPECT_GE(b.gridPoints, static_cast<std::uint64_t>(b.ticks) + 2) << order;
}

TEST(ReadTicker, MembersLeaveAndJoinAtAnyTimeAlsoFromInsideATick) {
    ReadTicker ticker;
    std::string order;
    Recorder a('a', order), b('b', order), c('c', order), d('d', order);
    const auto now = std::chrono::steady_clock::now();
    auto membershipA = ticker.Join(a, 200ms, now);
    auto membershipB = ticker.Join(b, 200ms, now + 100ms);
    ReadTicker::Membership membershipC;
    a.onTick = [&] {
        // In a's second tick: b leaves (due later in the same interval), c joins at b's place.
        if (a.ticks == 2) {
            membershipB = {};
            membershipC = ticker.Join(c, 200ms, std::chrono::steady_clock::now() + 100ms);
        }
    };
    ASSERT_TRUE(RunUntil([&] { return c.ticks >= 3; }, 10s)) << order;
    // b ticked once, before a's second tick; from c's first tick on, c and a take turns.
    EXPECT_EQ(b.ticks, 1) << order;
    EXPECT_TRUE(order.starts_with("aba")) << order;
    EXPECT_TRUE(Alternates(order.substr(order.find('c')), "ca")) << order;

    // The last member of an interval leaves; the interval starts afresh with the next to join.
    membershipA = {};
    membershipC = {};
    const int aTicks = a.ticks, cTicks = c.ticks;
    auto membershipD = ticker.Join(d, 200ms, std::chrono::steady_clock::now());
    ASSERT_TRUE(RunUntil([&] { return d.ticks >= 2; }, 10s)) << order;
    EXPECT_EQ(a.ticks, aTicks);
    EXPECT_EQ(c.ticks, cTicks);
}

TEST(ReadTicker, UnitsOnOtherIntervalsKeepTheirOwnPace) {
    ReadTicker ticker;
    std::string order;
    Recorder fast('f', order), slow('s', order);
    const auto now = std::chrono::steady_clock::now();
    auto membershipFast = ticker.Join(fast, 100ms, now);
    auto membershipSlow = ticker.Join(slow, 300ms, now + 50ms);
    ASSERT_TRUE(RunUntil([&] { return slow.ticks >= 3; }, 10s)) << order;
    // Grid points, ticked or passed over, come three of the fast to one of the slow (give or
    // take the one each timer may not have served yet).
    const auto slowPoints = slow.gridPoints;
    EXPECT_GE(fast.gridPoints, 3 * slowPoints - 3) << order;
    EXPECT_LE(fast.gridPoints, 3 * slowPoints + 1) << order;
}

}  // namespace
