// Which shard reads which unit: the hash pinned by published test values and by names whose
// shards the README's recipe gives, and the moves when the number of shards grows.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "collector/config/Shard.h"

namespace {

using kx70::JumpConsistentHash;
using kx70::ShardOfUnit;
using kx70::UnitNameHash;

TEST(UnitNameHash, IsFnv1a64OfTheNameInLowerCase) {
    // The FNV-1a reference's own values.
    EXPECT_EQ(UnitNameHash(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(UnitNameHash("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(UnitNameHash("foobar"), 0x85944171f73967e8ULL);
    // Names that differ just in case must hash alike, or the same unit could fall to two shards
    // depending on how its name is spelled.
    EXPECT_EQ(UnitNameHash("FooBar"), UnitNameHash("foobar"));
    EXPECT_EQ(UnitNameHash("HALL-7_X"), UnitNameHash("hall-7_x"));
}

TEST(JumpConsistentHash, GivesThePublishedBuckets) {
    struct Case {
        std::uint64_t key;
        int buckets;
        int bucket;
    };
    // With one bucket the answer must be 0 whatever the key; the larger counts exercise the jumps.
    for (const Case c : {Case{1, 1, 0}, Case{42, 57, 43}, Case{0xDEAD10CC, 1, 0}, Case{0xDEAD10CC, 666, 361},
                         Case{256, 1024, 520}})
        EXPECT_EQ(JumpConsistentHash(c.key, c.buckets), c.bucket) << c.key << " in " << c.buckets;
}

// Shards of fixed names for 1, 2, 3, 10 and 1024 shards: an operator's script that follows the
// README gives these, and a change here would move units between running instances.
TEST(ShardOfUnit, FixedNamesFallToFixedShards) {
    // The shards stand in the order of kCounts: "cellar" is in shard 0 of 1, 2 and 3, in shard 4
    // of 10 and in shard 550 of 1024. "Hall" repeats the row of "hall", as case does not count.
    struct Case {
        std::string name;
        std::array<int, 5> shards;
    };
    constexpr std::array<int, 5> kCounts{1, 2, 3, 10, 1024};
    const std::vector<Case> cases{
        {"hall", {0, 0, 2, 8, 926}},     {"Hall", {0, 0, 2, 8, 926}},      {"cellar", {0, 0, 0, 4, 550}},
        {"unit-001", {0, 1, 2, 2, 117}}, {"unit-002", {0, 1, 1, 3, 3}},    {"unit-300", {0, 1, 1, 4, 414}},
        {"greenhouse_7", {0, 0, 0, 0, 111}}, {"a", {0, 1, 2, 2, 163}},
    };
    for (const Case& c : cases)
        for (std::size_t i = 0; i < kCounts.size(); ++i)
            EXPECT_EQ(ShardOfUnit(c.name, kCounts[i]), c.shards[i]) << c.name << " of " << kCounts[i] << " shards";
}

// The names are fixed, not random, so the counts checked against the limits below are the same on
// each run.
std::vector<std::string> ManyNames() {
    std::vector<std::string> names;
    for (int i = 0; i < 3000; ++i) names.push_back("unit-" + std::to_string(i));
    return names;
}

TEST(ShardOfUnit, AnotherShardTakesUnitsOnlyFromTheOthersAndNoneMoveBetweenThem) {
    const std::vector<std::string> names = ManyNames();
    for (int count = 1; count < 40; ++count) {
        std::size_t moved = 0;
        for (const std::string& name : names) {
            const int before = ShardOfUnit(name, count);
            const int after = ShardOfUnit(name, count + 1);
            if (after == before) continue;
            ++moved;
            // Shards are numbered from 0, so growing from count to count + 1 adds the shard
            // numbered count. A unit that moves must land there; any other target would mean units
            // shuffled between shards that already ran.
            EXPECT_EQ(after, count) << name << " moved from shard " << before << " to " << after << " going from "
                                    << count << " to " << count + 1 << " shards";
        }
        // About a share of the new shard's size moves: no more than twice that.
        EXPECT_GT(moved, 0u) << count;
        // The fair share is 3000 / (count + 1) names. Going from 39 to 40 shards that is 75, and
        // the limit is 6000 / 40 = 150.
        EXPECT_LT(moved, 2 * names.size() / (count + 1)) << count;
    }
}

TEST(ShardOfUnit, SpreadsNamesEvenly) {
    const std::vector<std::string> names = ManyNames();
    for (const int count : {2, 3, 7}) {
        std::vector<std::size_t> perShard(count);
        for (const std::string& name : names) ++perShard[ShardOfUnit(name, count)];
        // Integer division rounds down, here and in the limits. For 7 shards even is 428, so each
        // shard must hold more than 342 and fewer than 513 names.
        const std::size_t even = names.size() / count;
        for (int shard = 0; shard < count; ++shard) {
            EXPECT_GT(perShard[shard], even * 8 / 10) << "shard " << shard << " of " << count;
            EXPECT_LT(perShard[shard], even * 12 / 10) << "shard " << shard << " of " << count;
        }
    }
}

// ParseShard returns an error text, empty on success, and fills its second argument. The accepted
// rows include both ends of the range, index 0 and count 1024.
TEST(ParseShard, TakesKOfNAndRefusesTheRest) {
    kx70::Shard shard;
    EXPECT_EQ(kx70::ParseShard("2/3", shard), "");
    EXPECT_EQ(shard.index, 2);
    EXPECT_EQ(shard.count, 3);
    EXPECT_EQ(kx70::ParseShard("0/1024", shard), "");
    EXPECT_EQ(kx70::ShardText(shard), "0/1024");
    const std::string form = " is not K/N, this instance's number K of N instances, with 0 <= K < N <= 1024";
    // Besides values out of range, these cover a missing part, a trailing slash, a leading space
    // and a plus sign, which a lenient number parser might let through.
    for (const std::string bad : {"3/3", "0/0", "1", "/3", "1/", "-1/3", "1/3/", " 1/3", "1/1025", "a/b", "1/+3", ""}) {
        // Starts from values that none of the bad texts spell out, so a refused text that still
        // wrote part of its result would show.
        kx70::Shard untouched{1, 2};
        EXPECT_EQ(kx70::ParseShard(bad, untouched), "shard \"" + bad + "\"" + form);
        EXPECT_EQ(untouched.index, 1);
        EXPECT_EQ(untouched.count, 2);
    }
}

}  // namespace
