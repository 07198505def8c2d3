// The bound on one kind of journal line: a burst is told up to the bound and counted past it,
// the count told with the next line that may go, and a new minute gives room again.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "collector/journal/JournalRateBound.h"

namespace {

using kx70::JournalRateBound;
using namespace std::chrono_literals;

TEST(JournalRateBound, TellsUpToTheBoundInAMinuteAndCountsTheRest) {
    JournalRateBound bound(3);
    const JournalRateBound::Time start{};
    std::vector<std::optional<std::uint64_t>> taken;
    for (int i = 0; i < 1000; ++i) taken.push_back(bound.Take(start + 1s + i * 10ms));
    EXPECT_EQ(std::count_if(taken.begin(), taken.end(), [](const auto& t) { return t.has_value(); }), 3);
    EXPECT_EQ(taken[0], 0u);
    EXPECT_EQ(taken[2], 0u);
    EXPECT_EQ(taken[3], std::nullopt);
    // Within the same minute: still quiet.
    EXPECT_EQ(bound.Take(start + 1s + 59s), std::nullopt);
    // A minute after the first: told again, with how many were not.
    EXPECT_EQ(bound.Take(start + 1s + 60s), 998u);
    EXPECT_EQ(bound.Take(start + 1s + 61s), 0u);
}

TEST(JournalRateBound, LinesApartAreAllTold) {
    JournalRateBound bound(2);
    const JournalRateBound::Time start{};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(bound.Take(start + i * 31s), 0u) << i;
}

}  // namespace
