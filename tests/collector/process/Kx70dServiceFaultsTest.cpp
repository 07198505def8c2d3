// kx70d's process under stress, through the real program: storms of SIGHUP while reading,
// SIGTERM while a thousand reads wait or a thousand logs are open under a service's
// descriptor limit. Each case checks that no good read loses its log line, that the reads
// keep their schedule, and what the journal gets. Hostile metrics clients are in
// Kx70dEndpointTest.cpp.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <map>
#include <optional>
#include <string>

#include "collector/Kx70dProcess.h"

namespace {

using namespace kx70::test;

// Row: SIGHUP many times while reading. Bursts of signals, one burst per tick for several
// ticks: each burst reopens the logs and reads the settings once or a few times (signals that
// arrive together are read in one go), no line is lost or torn and no tick is skipped.
TEST(Kx70dServiceFaults, SighupStormsWhileReadingLoseNoLineAndSkipNoTick) {
    constexpr int kUnits = 120, kBursts = 5, kSignalsPerBurst = 60;
    Kx70dRun run(kUnits, 0);
    ChildProcess& kx70d = run.Process();
    const std::optional<Scrape> before = run.WaitForGoodReads(2, 20s);
    ASSERT_TRUE(before) << kx70d.Err();

    const std::string reopened = "kx70d: SIGHUP: reopening the log files\n";
    // Each SIGHUP reads the settings again; the metrics tell it every time, where the journal
    // tells only the first few of a minute.
    const auto lastReload = [&] {
        const FetchResult answer = Fetch("http://127.0.0.1:" + std::to_string(run.MetricsPort()) + "/metrics");
        return answer.status == 200
                   ? SeriesValue(answer.body, "kx70_config_last_reload_success_timestamp_seconds").value_or(-1)
                   : -1.0;
    };
    for (int burst = 0; burst < kBursts; ++burst) {
        const double reloadedAt = lastReload();
        const std::optional<Scrape> now = run.ScrapeNow();
        ASSERT_TRUE(now);
        const long reads = now->Total("ok");
        for (int i = 0; i < kSignalsPerBurst; ++i) kx70d.Signal(SIGHUP);
        ASSERT_TRUE(run.WaitUntil([&] { return lastReload() > reloadedAt; }, 10s)) << kx70d.Err();
        // The next burst comes with the next tick's reads.
        ASSERT_TRUE(run.ScrapeUntil([&](const Scrape& s) { return s.Total("ok") >= reads + kUnits; }, 10s));
    }
    const std::optional<Scrape> after = run.ScrapeNow();
    ASSERT_TRUE(after);
    ExpectScheduleKept(run, *before, *after);

    const std::optional<Scrape> quiet = run.StopGoodUnits();
    ASSERT_TRUE(quiet);
    ExpectEveryGoodReadLogged(run, *quiet);
    ExpectStopsCleanly(run);
    const std::size_t reopens = Count(kx70d.Err(), reopened);
    EXPECT_GE(reopens, static_cast<std::size_t>(kBursts));
    EXPECT_LT(reopens, static_cast<std::size_t>(kBursts * kSignalsPerBurst));
    EXPECT_EQ(kx70d.Err().find("cannot"), std::string::npos) << kx70d.Err();
    ::testing::Test::RecordProperty("signals_sent", kBursts * kSignalsPerBurst);
    ::testing::Test::RecordProperty("reopens", static_cast<int>(reopens));
}

// Rows: SIGTERM while a thousand reads wait; SIGTERM with a thousand open logs, started
// with the soft descriptor limit a service gets (1024), which kx70d raises.
struct StopCase {
    std::string name;
    int goodUnits;
    int silentUnits;
    std::optional<rlim_t> softDescriptorLimit;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class Kx70dStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(Kx70dStop, ExitsAtOnceWithEveryLogWholeAndNoLineLost) {
    const StopCase& c = GetParam();
    Kx70dRun run(c.goodUnits, c.silentUnits, c.softDescriptorLimit);
    ChildProcess& kx70d = run.Process();
    // Two good reads each, and every silent unit's read waiting past a tick.
    const auto ready = run.ScrapeUntil(
        [&](const Scrape& scrape) {
            for (const std::string& unit : run.Good())
                if (scrape.Reads(unit, "ok") < 2) return false;
            for (const std::string& unit : run.Silent())
                if (scrape.Reads(unit, "skipped_busy") < 1) return false;
            return true;
        },
        60s);
    ASSERT_TRUE(ready) << kx70d.Err();

    double secondsToExit = 0;
    ExpectStopsCleanly(run, &secondsToExit);
    ::testing::Test::RecordProperty("seconds_to_exit", std::to_string(secondsToExit));
    EXPECT_EQ(kx70d.Err().find("Too many open files"), std::string::npos) << kx70d.Err();
    EXPECT_EQ(kx70d.Err().find("cannot"), std::string::npos) << kx70d.Err();

    // Reads that ended between the last scrape and the stop may have added lines.
    const std::map<std::string, long> lines = CheckLogs(run);
    for (const std::string& unit : run.Good()) EXPECT_GE(lines.at(unit), ready->Reads(unit, "ok")) << unit;
    for (const std::string& unit : run.Silent()) EXPECT_TRUE(run.LogFiles(unit).empty()) << unit;
}

INSTANTIATE_TEST_SUITE_P(Rows, Kx70dStop,
                         ::testing::Values(StopCase{"thousand_waiting_reads", 3, 1000, std::nullopt},
                                           StopCase{"thousand_open_logs_soft_limit_1024", 1000, 0, 1024}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
