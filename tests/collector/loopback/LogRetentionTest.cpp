// KeepDays: the collector deletes a unit's daily logs older than so many days, at start and
// as each day begins, by a clock the test runs from the last seconds of a day. Only daily
// logs of its own units go; every other file, folder and link stays.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "collector/LoopbackUnits.h"
#include "collector/engine/Collector.h"
#include "support/ScriptedHttpServer.h"
#include "support/TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using namespace std::chrono_literals;

// Local time that starts at a given moment and runs on with the steady clock.
class RunningClock final : public kx70::Clock {
public:
    explicit RunningClock(sys_seconds start) : start_(start), began_(steady_clock::now()) {}

    kx70::LocalDateTime Now() const override {
        const sys_seconds now = start_ + duration_cast<seconds>(steady_clock::now() - began_);
        const sys_days day = floor<days>(now);
        const year_month_day date(day);
        const hh_mm_ss time(now - day);
        return {static_cast<int>(date.year()),          static_cast<int>(static_cast<unsigned>(date.month())),
                static_cast<int>(static_cast<unsigned>(date.day())), static_cast<int>(time.hours().count()),
                static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count())};
    }

private:
    sys_seconds start_;
    steady_clock::time_point began_;
};

void Touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "20261001000000;1.0\r\n";
}

std::string DailyLog(const std::string& day) { return "KX70d" + day + ".txt"; }

// What is left under the log folder, as paths relative to it.
std::vector<std::string> Left(const fs::path& logs) {
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(logs))
        left.push_back(entry.path().lexically_relative(logs).string());
    std::sort(left.begin(), left.end());
    return left;
}

std::vector<std::string> Sorted(std::vector<std::string> paths) {
    std::sort(paths.begin(), paths.end());
    return paths;
}

struct RetentionCase {
    std::string name;
    std::optional<int> keepDays;
    std::vector<std::string> goneAtStart;     // daily logs of unit "hall", by day
    std::vector<std::string> goneAtMidnight;  // and those gone too once 2026-10-25 began
};

void PrintTo(const RetentionCase& c, std::ostream* os) { *os << c.name; }

class LogRetention : public ::testing::TestWithParam<RetentionCase> {};

TEST_P(LogRetention, DeletesOnlyItsUnitsDailyLogsPastTheirDays) {
    const RetentionCase& c = GetParam();
    kx70::test::TemporaryFolder root;
    const fs::path logs = fs::path(root.Path()) / "logs";
    std::vector<std::string> days;
    for (int day = 14; day <= 24; ++day) days.push_back("202610" + std::to_string(day));
    for (const std::string& day : days) Touch(logs / "hall" / DailyLog(day));
    // Files that only look alike, or are not the unit's, or not files.
    const std::vector<std::string> others{"hall/KX70d20261001.txt.gz", "hall/KX70d2026100.txt",  "hall/KX70d20261301.txt",
                                          "hall/kx70d20261001.txt",    "hall/notes.txt",         "hall/old/KX70d20261001.txt",
                                          "KX70d20261001.txt",         "other/KX70d20261001.txt"};
    for (const std::string& other : others) Touch(logs / other);
    fs::create_directories(logs / "hall" / DailyLog("20261002"));
    Touch(fs::path(root.Path()) / "elsewhere.txt");
    fs::create_symlink(fs::path(root.Path()) / "elsewhere.txt", logs / "hall" / DailyLog("20261003"));

    kx70::test::RefusingPort refusing;
    kx70::CollectorConfig config;
    config.logFolder = logs.string();
    config.keepDays = c.keepDays;
    kx70::UnitConfig hall;
    hall.name = "hall";
    hall.host = "127.0.0.1";
    hall.port = refusing.Port();
    hall.intervalSeconds = 3600;
    config.units.push_back(hall);
    const RunningClock clock(sys_days(2026y / October / 24) + 23h + 59min + 58s);
    kx70::Collector collector(config, clock);
    collector.Start();

    std::vector<std::string> expected = others;
    expected.insert(expected.end(), {"hall", "hall/old", "other", "hall/" + DailyLog("20261002"),
                                     "hall/" + DailyLog("20261003")});
    for (const std::string& day : days)
        if (std::find(c.goneAtStart.begin(), c.goneAtStart.end(), day) == c.goneAtStart.end())
            expected.push_back("hall/" + DailyLog(day));
    EXPECT_EQ(Left(logs), Sorted(expected));

    std::erase_if(expected, [&c](const std::string& path) {
        return std::any_of(c.goneAtMidnight.begin(), c.goneAtMidnight.end(),
                           [&path](const std::string& day) { return path == "hall/" + DailyLog(day); });
    });
    // Deletions are on the event loop: turn it until the day has begun and the files went.
    const bool settled = kx70::test::RunUntil(
        [&] { return clock.Now().day == 25 && clock.Now().second >= 1 && Left(logs) == Sorted(expected); }, 10s);
    collector.Stop();
    EXPECT_TRUE(settled);
    EXPECT_EQ(Left(logs), Sorted(expected));
    EXPECT_TRUE(fs::exists(fs::path(root.Path()) / "elsewhere.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LogRetention,
    ::testing::Values(RetentionCase{"keep_all_by_default", std::nullopt, {}, {}},
                      // Today's file and the 7 days before it stay.
                      RetentionCase{"keep_seven_days", 7, {"20261014", "20261015", "20261016"}, {"20261017"}},
                      RetentionCase{"keep_one_day", 1, {"20261014", "20261015", "20261016", "20261017", "20261018",
                                                        "20261019", "20261020", "20261021", "20261022"},
                                    {"20261023"}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
