// The collector against units on loopback: many read at once on one thread, each with its
// own outcome; a silent unit delays no other; the logs and the snapshot agree; the schedule
// does not drift with read time; a log folder that goes and comes back.
#include <gtest/gtest.h>

#include <QDateTime>
#include <filesystem>
#include <fstream>
#include <future>
#include <numeric>
#include <string>

#include "collector/LoopbackUnits.h"
#include "collector/config/CollectorCommandLine.h"
#include "collector/engine/Collector.h"
#include "collector/engine/ReadJudgement.h"
#include "collector/history/SensorNames.h"
#include "support/ScriptedHttpServer.h"
#include "support/TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kx70::CollectorSnapshot;
using kx70::ReadOutcome;
using kx70::UnitSnapshot;
using kx70::test::HttpAnswer;
using kx70::test::RunUntil;
using kx70::test::ScriptedAnswer;
using kx70::test::ScriptedHttpServer;
using kx70::test::SimulatedUnit;

std::uint64_t Reads(const UnitSnapshot& unit, ReadOutcome outcome) {
    return unit.reads[static_cast<std::size_t>(outcome)];
}

// Every tick of a unit, served or skipped; a read under way is not counted yet.
std::uint64_t CountedTicks(const UnitSnapshot& unit) {
    return std::accumulate(unit.reads.begin(), unit.reads.end(), std::uint64_t{0});
}

std::uint64_t FinishedReads(const UnitSnapshot& unit) {
    return CountedTicks(unit) - Reads(unit, ReadOutcome::SkippedBusy) - Reads(unit, ReadOutcome::SkippedLate);
}

std::vector<std::string> LinesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t end = bytes.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back("unfinished:" + bytes.substr(at));
            break;
        }
        lines.push_back(bytes.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// The only daily log file of a unit (its sensor-names file beside it is none), or "" when it
// has none.
std::string LogFileOf(const std::string& folder) {
    if (!fs::exists(folder)) return "";
    std::string found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename() != kx70::kSensorNamesFileName) found = entry.path().string();
    return found;
}

kx70::CollectorConfig Config(const std::vector<std::string>& args) {
    const auto invocation = kx70::ParseCollectorCommandLine(args);
    if (!invocation.errors.empty()) throw std::runtime_error(invocation.errors.front());
    return invocation.config;
}

// A log line as the window writes it: the 14-digit time stamp, then ";" and a value with
// one decimal for each sensor.
bool IsLogLine(const std::string& text, int sensors) {
    const auto digits = [](std::string_view part) {
        return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
    };
    std::string_view rest = text;
    if (rest.size() < 14 || !digits(rest.substr(0, 14))) return false;
    rest.remove_prefix(14);
    for (int i = 0; i < sensors; ++i) {
        if (!rest.starts_with(';')) return false;
        rest.remove_prefix(1);
        std::string_view value = rest.substr(0, rest.find(';'));
        rest.remove_prefix(value.size());
        if (value.starts_with('-')) value.remove_prefix(1);
        const auto point = value.find('.');
        if (point == std::string_view::npos || !digits(value.substr(0, point)) || value.size() != point + 2 ||
            !digits(value.substr(point + 1)))
            return false;
    }
    return rest.empty();
}

// A document whose second value is not a number.
const std::string kGarbledDocument =
    "<?xml version=\"1.0\"?>\r\n<Unit>\r\n<Sensors>\r\n<Name>Room</Name>\r\n<Temper>21.5</Temper>\r\n"
    "<Name>Bad</Name>\r\n<Temper>abc</Temper>\r\n</Sensors>\r\n";

// Units on one interval share a timer, read all at once or spread each at its own place:
// either way each keeps its own outcome and its own count of ticks.
class CollectorReads : public ::testing::TestWithParam<const char*> {};

TEST_P(CollectorReads, ManyUnitsAtOnceEachWithItsOwnOutcome) {
    kx70::test::TemporaryFolder logs;
    SimulatedUnit good({"--sensors", "3", "--percent"});
    SimulatedUnit flaky({"--fail-every", "2"});
    ScriptedHttpServer silent;
    silent.Play({ScriptedAnswer{true, "", ScriptedAnswer::Then::StayOpen}});
    kx70::test::RefusingPort refusing;
    ScriptedHttpServer garbled;
    garbled.Play({HttpAnswer("200 OK", kGarbledDocument)});

    const std::int64_t startedMs = QDateTime::currentMSecsSinceEpoch();
    kx70::SystemClock clock;
    kx70::Collector collector(
        Config({"--unit", "good=" + good.Address(), "--unit", "flaky=" + flaky.Address(), "--unit",
                "silent=" + silent.Address(), "--unit", "refusing=127.0.0.1:" + std::to_string(refusing.Port()),
                "--unit", "garbled=" + garbled.Address(), "--interval", "1", "--log-folder", logs.Path(), "--spread",
                GetParam()}),
        clock);
    const kx70::SnapshotSource source = collector.Source();
    collector.Start();

    // Read from another thread, as the metrics server does.
    const auto fromAnotherThread = [&source] { return std::async(std::launch::async, source).get(); };
    const bool settled = RunUntil(
        [&] {
            const auto snapshot = fromAnotherThread();
            const auto& units = snapshot->units;
            return Reads(units[0], ReadOutcome::Ok) >= 3 && Reads(units[1], ReadOutcome::Ok) >= 1 &&
                   Reads(units[1], ReadOutcome::HttpError) >= 1 && Reads(units[2], ReadOutcome::SkippedBusy) >= 2 &&
                   Reads(units[3], ReadOutcome::Unreachable) >= 3 && Reads(units[4], ReadOutcome::BadDocument) >= 3;
        },
        20s);
    collector.Stop();
    ASSERT_TRUE(settled);
    const std::shared_ptr<const CollectorSnapshot> snapshot = fromAnotherThread();
    ASSERT_EQ(snapshot->units.size(), 5u);
    const UnitSnapshot& goodState = snapshot->units[0];
    const UnitSnapshot& flakyState = snapshot->units[1];
    const UnitSnapshot& silentState = snapshot->units[2];
    const UnitSnapshot& refusedState = snapshot->units[3];
    const UnitSnapshot& garbledState = snapshot->units[4];

    EXPECT_EQ(goodState.name, "good");
    EXPECT_EQ(goodState.address, good.Address());
    EXPECT_TRUE(goodState.up);
    EXPECT_GT(goodState.lastGoodReadUnixMs, 0);
    ASSERT_EQ(goodState.sensors.size(), 3u);
    EXPECT_EQ(goodState.sensors[0].slot, 1);
    EXPECT_EQ(goodState.sensors[0].suffix, "deg");
    EXPECT_EQ(goodState.sensors[2].slot, 3);
    EXPECT_EQ(goodState.sensors[2].suffix, "%");
    EXPECT_EQ(FinishedReads(goodState), Reads(goodState, ReadOutcome::Ok));
    EXPECT_EQ(std::accumulate(goodState.durationBuckets.begin(), goodState.durationBuckets.end(), std::uint64_t{0}),
              FinishedReads(goodState));

    EXPECT_EQ(Reads(flakyState, ReadOutcome::Ok) + Reads(flakyState, ReadOutcome::HttpError), FinishedReads(flakyState));

    // The silent unit's first read still waits: every later tick was skipped, and it held
    // up no other unit.
    EXPECT_EQ(FinishedReads(silentState), 0u);
    EXPECT_FALSE(silentState.up);

    EXPECT_FALSE(refusedState.up);
    EXPECT_EQ(refusedState.lastError, "Connection refused (Error #111)");
    // The time of the last failed read, for the status page; none for a unit that never failed.
    EXPECT_GE(refusedState.lastErrorUnixMs, startedMs);
    EXPECT_LE(refusedState.lastErrorUnixMs, QDateTime::currentMSecsSinceEpoch());
    EXPECT_EQ(goodState.lastErrorUnixMs, 0);
    EXPECT_GE(Reads(refusedState, ReadOutcome::Unreachable), 3u);
    EXPECT_TRUE(refusedState.sensors.empty());

    EXPECT_FALSE(garbledState.up);
    EXPECT_EQ(garbledState.lastError, "'abc' is not a valid floating point value");
    EXPECT_GE(Reads(garbledState, ReadOutcome::BadDocument), 3u);
    EXPECT_TRUE(garbledState.sensors.empty());

    // One log line per good read, in the window's form; failed reads log nothing.
    const auto goodLines = LinesOf(LogFileOf(logs.Path() + "/good"));
    EXPECT_EQ(goodLines.size(), Reads(goodState, ReadOutcome::Ok));
    for (const std::string& text : goodLines) EXPECT_TRUE(IsLogLine(text, 3)) << text;
    EXPECT_EQ(LinesOf(LogFileOf(logs.Path() + "/flaky")).size(), Reads(flakyState, ReadOutcome::Ok));
    for (const char* failing : {"/silent", "/refusing", "/garbled"}) EXPECT_FALSE(fs::exists(logs.Path() + failing));
    EXPECT_EQ(goodState.logWriteErrors, 0u);

    // No unit starved or ticked twice by the shared timer: the ticks counted differ by at
    // most the one whose read was under way and the one of a place later in the interval.
    for (const UnitSnapshot& unit : snapshot->units) {
        EXPECT_LE(CountedTicks(unit), CountedTicks(silentState) + 2) << unit.name;
        EXPECT_GE(CountedTicks(unit) + 2, CountedTicks(silentState)) << unit.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Collector, CollectorReads, ::testing::Values("no", "yes"),
                         [](const auto& info) { return std::string(info.param[0] == 'y' ? "spread" : "all_at_once"); });

TEST(Collector, ReadsKeepTheirGridWhateverTheyCost) {
    // Each answer takes 700 ms of a 1 s interval: a schedule that waited for the read
    // before counting the next interval would start reads 1.7 s apart.
    SimulatedUnit slow({"--delay-ms", "700"});
    kx70::SystemClock clock;
    kx70::Collector collector(Config({"--unit", "slow=" + slow.Address(), "--interval", "1"}), clock);
    const auto source = collector.Source();
    std::vector<std::chrono::steady_clock::time_point> ended;
    collector.Start();
    const bool fiveReads = RunUntil(
        [&] {
            const auto reads = Reads(source()->units[0], ReadOutcome::Ok);
            if (reads > ended.size()) ended.push_back(std::chrono::steady_clock::now());
            return ended.size() >= 5;
        },
        20s);
    const UnitSnapshot state = source()->units[0];
    collector.Stop();
    ASSERT_TRUE(fiveReads);
    EXPECT_EQ(Reads(state, ReadOutcome::SkippedBusy), 0u);
    // Four intervals lie between the first and the fifth read; drift would add 4 x 0.7 s.
    const std::chrono::duration<double> span = ended[4] - ended[0];
    EXPECT_LT(span.count(), 4.0 + 1.4);
}

TEST(Collector, ALogFolderRemovedWhileRunningIsMadeAgainAndNoLineIsLost) {
    kx70::test::TemporaryFolder root;
    const std::string logs = root.Path() + "/logs";
    SimulatedUnit unit;
    kx70::SystemClock clock;
    kx70::Collector collector(Config({"--unit", "hall=" + unit.Address(), "--interval", "1", "--log-folder", logs}),
                              clock);
    const auto source = collector.Source();
    collector.Start();
    const auto state = [&source] { return source()->units[0]; };
    ASSERT_TRUE(RunUntil([&] { return !LogFileOf(logs + "/hall").empty(); }, 10s));

    fs::remove_all(logs);
    const auto readsBefore = Reads(state(), ReadOutcome::Ok);
    ASSERT_TRUE(RunUntil([&] { return Reads(state(), ReadOutcome::Ok) >= readsBefore + 2; }, 10s));  // reads go on
    const std::string file = LogFileOf(logs + "/hall");
    ASSERT_FALSE(file.empty());
    ASSERT_TRUE(RunUntil([&] { return LinesOf(file).size() >= 2; }, 10s));
    collector.Stop();
    EXPECT_EQ(state().logWriteErrors, 0u);
    for (const std::string& text : LinesOf(file)) EXPECT_EQ(text.find("unfinished:"), std::string::npos);
}

}  // namespace
