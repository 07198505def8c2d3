#include "collector/history/HistoryStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

#include "HistoryTestFolder.h"

namespace kx70 {
namespace {

using test::UnitFolder;

constexpr std::int64_t kStart = 1800000000;  // 2027-01-15, a Friday, in UTC

struct Reading {
    std::int64_t second;
    std::vector<float> values;
};

std::string ValuesText(const std::vector<float>& values) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        char number[32];
        std::snprintf(number, sizeof number, "%.1f", values[i]);
        text += (i ? ";" : "") + std::string(number);
    }
    return text;
}

// Two sensors every 2 s over `hours`, with spikes a sampler would miss and an outage.
std::vector<Reading> Curves(std::int64_t from, int hours, std::int64_t outageFrom, std::int64_t outageTo) {
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0, 0.2f);
    std::vector<Reading> readings;
    for (std::int64_t second = from; second < from + hours * 3600; second += 2) {
        if (second >= outageFrom && second < outageTo) continue;
        float temperature = 20 + 3 * std::sin(static_cast<float>(second - from) / 7000.0f) + noise(random);
        if (second % 5003 == 0) temperature += 15;  // a peak of one reading
        const float humidity = 45 + noise(random);
        readings.push_back({second, {std::round(temperature * 10) / 10, std::round(humidity * 10) / 10}});
    }
    return readings;
}

// The buckets worked out from the readings themselves: series by column.
std::vector<std::map<std::int64_t, ReadingStats>> Expected(const std::vector<Reading>& readings, const BucketPlan& plan) {
    std::vector<std::map<std::int64_t, ReadingStats>> expected(2);
    for (const Reading& reading : readings) {
        if (!plan.Holds(reading.second)) continue;
        for (std::size_t c = 0; c < 2; ++c) expected[c][plan.StartOf(reading.second)].Add(reading.values[c]);
    }
    return expected;
}

void ExpectMatches(const History& history, const std::vector<std::map<std::int64_t, ReadingStats>>& expected) {
    ASSERT_EQ(history.sensors.size(), 2u);
    for (std::size_t c = 0; c < 2; ++c) {
        const SensorHistory& sensor = history.sensors[c];
        EXPECT_EQ(sensor.sensor.slot, static_cast<int>(c + 1));
        ASSERT_EQ(sensor.buckets.size(), expected[c].size()) << "sensor " << c;
        auto want = expected[c].begin();
        for (const HistoryBucket& bucket : sensor.buckets) {
            ASSERT_EQ(bucket.start, want->first);
            EXPECT_EQ(bucket.min, want->second.min);
            EXPECT_EQ(bucket.max, want->second.max);
            EXPECT_EQ(bucket.count, want->second.count);
            EXPECT_NEAR(bucket.mean, want->second.Mean(), 1e-4);
            ++want;
        }
    }
}

class HistoryStoreTest : public ::testing::Test {
protected:
    test::ZoneForTest zone_{"Europe/Berlin"};
    UnitFolder folder_;

    void LogAll(const std::vector<Reading>& readings) {
        for (const Reading& reading : readings) folder_.Log(reading.second, ValuesText(reading.values));
    }
    // The readings as logged: one decimal, as the file holds them.
    static std::vector<Reading> AsLogged(std::vector<Reading> readings) {
        for (Reading& reading : readings)
            for (float& value : reading.values) value = std::stof(ValuesText({value}));
        return readings;
    }
};

TEST_F(HistoryStoreTest, BucketsHoldTheMinMaxAndMeanOfEveryReadingColdAndWarm) {
    const std::vector<Reading> readings = AsLogged(Curves(kStart, 50, kStart + 20 * 3600, kStart + 21 * 3600 + 17));
    LogAll(readings);
    folder_.Names({0, {{"Room", "deg"}, {"Humidity", "%"}}});
    HistoryStore store(folder_.Root(), 64u << 20);
    struct Range {
        std::int64_t from, to, points;
    };
    for (const Range range : {Range{kStart, kStart + 50 * 3600, 1000}, Range{kStart + 3600, kStart + 7200, 2000},
                              Range{kStart - 86400, kStart + 86400 * 3, 7}, Range{kStart + 1234, kStart + 40000, 333}}) {
        SCOPED_TRACE(std::to_string(range.from - kStart) + " " + std::to_string(range.to - kStart));
        const History cold = store.Read("unit", range.from, range.to, range.points);
        EXPECT_LE(cold.plan.Count(), range.points);
        EXPECT_LE(cold.plan.from, range.from);
        ExpectMatches(cold, Expected(readings, cold.plan));
        EXPECT_EQ(cold.sensors[0].sensor.name, "Room");
        EXPECT_EQ(cold.sensors[1].sensor.suffix, "%");
        ExpectMatches(store.Read("unit", range.from, range.to, range.points), Expected(readings, cold.plan));
    }
}

TEST_F(HistoryStoreTest, AnOutageLeavesBucketsOut) {
    const std::int64_t outageFrom = kStart + 3600, outageTo = kStart + 2 * 3600;
    LogAll(Curves(kStart, 3, outageFrom, outageTo));
    HistoryStore store(folder_.Root(), 64u << 20);
    const History history = store.Read("unit", kStart, kStart + 3 * 3600, 180);
    ASSERT_EQ(history.plan.step, 60);
    for (const SensorHistory& sensor : history.sensors) {
        EXPECT_EQ(sensor.buckets.size(), 120u);
        for (const HistoryBucket& bucket : sensor.buckets)
            EXPECT_TRUE(bucket.start < outageFrom || bucket.start >= outageTo) << bucket.start;
    }
}

TEST_F(HistoryStoreTest, ARenamedSensorShowsUnderBothNames) {
    const std::int64_t renamed = kStart + 1800;
    LogAll(Curves(kStart, 1, 0, 0));
    folder_.Names({kStart, {{"Room", "deg"}, {"Outside", "deg"}}});
    folder_.Names({renamed, {{"Room", "deg"}, {"Garden", "deg"}}});
    HistoryStore store(folder_.Root(), 64u << 20);
    for (const std::int64_t points : {60, 1800}) {  // from the summaries, and from the lines
        const History history = store.Read("unit", kStart, kStart + 3600, points);
        ASSERT_EQ(history.sensors.size(), 3u);
        EXPECT_EQ(history.sensors[0].sensor.name, "Room");
        EXPECT_EQ(history.sensors[1].sensor.name, "Outside");
        EXPECT_EQ(history.sensors[2].sensor.name, "Garden");
        EXPECT_EQ(history.sensors[1].buckets.back().start + history.plan.step, renamed);
        EXPECT_EQ(history.sensors[2].buckets.front().start, renamed);
    }
}

TEST_F(HistoryStoreTest, ALogThatGrowsIsReadOn) {
    const std::vector<Reading> readings = AsLogged(Curves(kStart, 2, 0, 0));
    const std::vector<Reading> first(readings.begin(), readings.begin() + 1001);
    LogAll(first);
    HistoryStore store(folder_.Root(), 64u << 20);
    const std::int64_t to = kStart + 2 * 3600;
    ExpectMatches(store.Read("unit", kStart, to, 120), Expected(first, PlanBuckets(kStart, to, 120)));
    LogAll(std::vector<Reading>(readings.begin() + 1001, readings.end()));
    ExpectMatches(store.Read("unit", kStart, to, 120), Expected(readings, PlanBuckets(kStart, to, 120)));
}

TEST_F(HistoryStoreTest, TheRepeatedHourKeepsEveryReadingInItsPlace) {
    // 31 October 2027 in Berlin: 02:00 to 03:00 local time comes twice.
    const std::int64_t from = 1824940800 - 3600;
    const std::vector<Reading> readings = AsLogged(Curves(from, 4, 0, 0));
    LogAll(readings);
    HistoryStore store(folder_.Root(), 64u << 20);
    const History history = store.Read("unit", from, from + 4 * 3600, 240);
    ExpectMatches(history, Expected(readings, history.plan));
}

TEST_F(HistoryStoreTest, TheCacheStaysWithinItsBound) {
    for (int day = 0; day < 6; ++day) LogAll(Curves(kStart + day * 86400, 4, 0, 0));
    constexpr std::size_t kBound = 200 * 1024;
    HistoryStore store(folder_.Root(), kBound);
    std::size_t largest = 0;
    for (int day = 0; day < 6; ++day) {
        const History history = store.Read("unit", kStart + day * 86400, kStart + day * 86400 + 4 * 3600, 240);
        EXPECT_EQ(history.sensors.size(), 2u);
        largest = std::max(largest, store.CachedBytes());
    }
    EXPECT_GT(largest, 0u);
    EXPECT_LE(largest, kBound);
}

TEST_F(HistoryStoreTest, ARangeWithoutLogsHasNoSensors) {
    LogAll(Curves(kStart, 1, 0, 0));
    HistoryStore store(folder_.Root(), 64u << 20);
    const History history = store.Read("unit", kStart - 10 * 365 * 86400LL, kStart - 86400 * 5, 2000);
    EXPECT_TRUE(history.sensors.empty());
    EXPECT_TRUE(store.Read("nobody", kStart, kStart + 3600, 10).sensors.empty());
}

}  // namespace
}  // namespace kx70
