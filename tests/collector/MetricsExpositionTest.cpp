// The text exposition: label values and numbers as the format needs them, the whole text of a
// small fixed state, and valid text whatever bytes a unit sends.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "collector/metrics/MetricsExposition.h"
#include "support/ExpositionGrammar.h"

namespace kx70 {
namespace {

using test::ParseExposition;

// One label value case: bytes goes in and written must come out. Both are std::string rather than
// C strings so that a case can carry a NUL in the middle.
struct TextCase {
    const char* what;
    std::string bytes;
    std::string written;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TextCase. A failing case is then reported by its what text instead of a dump of the object.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.what; }

class LabelValueTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(LabelValueTest, IsEscapedAsTheFormatRequires) {
    std::string out;
    AppendLabelValue(out, GetParam().bytes);
    EXPECT_EQ(out, GetParam().written);
}

// Only backslash, double quote and line feed are escaped; other control bytes pass through. A byte
// that is not part of valid UTF-8 is taken as a Latin-1 character and written as two bytes: B0
// becomes C2 B0, and the cut-off pair E2 82 becomes C3 A2 C2 82. Literals such as "\xB0" "C" are
// split because a hex escape would otherwise swallow the C as a further digit, and the NUL case
// gives its length because a plain C string would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Names, LabelValueTest,
    ::testing::Values(TextCase{"plain", "Room", "Room"}, TextCase{"empty", "", ""},
                      TextCase{"backslash", "C:\\temp", "C:\\\\temp"}, TextCase{"double quote", "say \"hi\"", "say \\\"hi\\\""},
                      TextCase{"line feed", "one\ntwo", "one\\ntwo"},
                      TextCase{"all three together", "\\\"\n", "\\\\\\\"\\n"},
                      TextCase{"carriage return and tab stay", "a\rb\tc", "a\rb\tc"},
                      TextCase{"NUL stays", std::string("a\0b", 3), std::string("a\0b", 3)},
                      TextCase{"single quote and braces stay", "it's {x}=1,", "it's {x}=1,"},
                      TextCase{"UTF-8 stays", "K\xC3\xBC" "che \xE2\x82\xAC \xF0\x9F\x8C\xA1", "K\xC3\xBC" "che \xE2\x82\xAC \xF0\x9F\x8C\xA1"},
                      TextCase{"Latin-1 degree sign", "\xB0" "C", "\xC2\xB0" "C"},
                      TextCase{"truncated sequence at the end", "x\xE2\x82", "x\xC3\xA2\xC2\x82"},
                      TextCase{"overlong slash", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
                      TextCase{"surrogate half", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},
                      TextCase{"beyond U+10FFFF", "\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},
                      TextCase{"lone continuation byte then a quote", "\x80\"", "\xC2\x80\\\""},
                      TextCase{"byte FF", "\xFF", "\xC3\xBF"}));

// The value stays a float because the shortest text depends on the precision: 0.1f needs only
// "0.1" to read back as a float, while the same number widened to double would need many more
// digits.
struct ValueCase {
    const char* what;
    float value;
    std::string written;
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.what; }

class SampleValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(SampleValueTest, IsTheShortestTextThatReadsBack) {
    std::string out;
    AppendSampleValue(out, GetParam().value);
    EXPECT_EQ(out, GetParam().written);
}

// 16777217 has no float of its own, so the literal is already 16777216 before the call. The
// smallest denormal is about 1.4e-45, yet "1e-45" is enough to read back as it. Negative zero
// keeps its sign, and -999 is written like any other number.
INSTANTIATE_TEST_SUITE_P(
    Readings, SampleValueTest,
    ::testing::Values(ValueCase{"a tenth", 0.1f, "0.1"}, ValueCase{"half", 21.5f, "21.5"},
                      ValueCase{"negative", -12.75f, "-12.75"}, ValueCase{"no reading", -999.0f, "-999"},
                      ValueCase{"humidity", 45.3f, "45.3"}, ValueCase{"zero", 0.0f, "0"},
                      ValueCase{"negative zero", -0.0f, "-0"}, ValueCase{"above 2^24", 16777217.0f, "16777216"},
                      ValueCase{"largest single", std::numeric_limits<float>::max(), "3.4028235e+38"},
                      ValueCase{"smallest denormal", std::numeric_limits<float>::denorm_min(), "1e-45"},
                      ValueCase{"not a number", std::numeric_limits<float>::quiet_NaN(), "NaN"},
                      ValueCase{"infinity", std::numeric_limits<float>::infinity(), "+Inf"},
                      ValueCase{"minus infinity", -std::numeric_limits<float>::infinity(), "-Inf"}));

// Sets just the name and the state; every other field keeps its default, so a test fills in what
// it needs.
UnitSnapshot Unit(std::string name, bool up) {
    UnitSnapshot unit;
    unit.name = std::move(name);
    unit.up = up;
    return unit;
}

// Two units that between them reach each family: hall is up with sensors, cellar-2 is down and has
// never been read. The expected text in SmallStateIsWrittenWhole is worked out from these figures,
// so a change here needs the same change there.
CollectorSnapshot SmallState() {
    UnitSnapshot hall = Unit("hall", true);
    hall.address = "127.0.0.70";
    // Milliseconds, written as seconds with three decimals: 1765797248.123. cellar-2 leaves this
    // field unset and so gets no timestamp series.
    hall.lastGoodReadUnixMs = 1765797248123;
    hall.sensors = {{1, "Room", 21.5f, "deg"}, {2, "Say \"hi\"", -3.25f, "deg"}, {3, "Humidity", 45.3f, "%"}};
    // In the order of the outcome labels: ok, http_error, unreachable, timeout, bad_document,
    // skipped_busy, skipped_late. The 10 and the 1 are finished reads and match the 11 durations
    // below; the 2 and 4 skipped ticks have no duration.
    hall.reads = {10, 1, 0, 0, 0, 2, 4};
    // Each bucket holds its own count, and the text adds them up: 3 at le="0.005", 3+4=7 at
    // "0.01", 7+3=10 at "0.1". Index 13 is the one past the last bound, so its read shows only in
    // "+Inf", giving 11, which is also the _count.
    hall.durationBuckets[2] = 3;
    hall.durationBuckets[3] = 4;
    hall.durationBuckets[6] = 3;
    hall.durationBuckets[13] = 1;
    hall.durationSumSeconds = 10.5;
    hall.logWriteErrors = 1;

    UnitSnapshot cellar = Unit("cellar-2", false);
    cellar.address = "cellar.local:8080";
    // Neither the error text nor the address appears in the exposition, so the expected text has
    // no trace of them.
    cellar.lastError = "Connection refused (Error #111)";
    cellar.reads = {0, 0, 3, 0, 0, 0, 0};
    cellar.durationBuckets[0] = 3;
    cellar.durationSumSeconds = 0.003;
    CollectorSnapshot snapshot;
    snapshot.units = {hall, cellar};
    snapshot.takenUnixMs = 1765797249000;
    // Shard and shard count, in that order: written as shard="2",shards="3".
    snapshot.shard = {2, 3};
    snapshot.unitsOfAllShards = 7;
    return snapshot;
}

TEST(ExpositionTest, SmallStateIsWrittenWhole) {
    // Compared byte for byte, including the HELP wording and the final line feed. In a raw string
    // the backslashes in Say \"hi\" are the ones in the output. Each family lists the units in
    // snapshot order under a single HELP and TYPE pair.
    const std::string expected = R"(# HELP kx70_shard_info The share of the configured units this instance reads: shard K of N (0 of 1 when not sharded).
# TYPE kx70_shard_info gauge
kx70_shard_info{shard="2",shards="3"} 1
# HELP kx70_unit_up Whether the unit's last finished read succeeded (1) or failed (0).
# TYPE kx70_unit_up gauge
kx70_unit_up{unit="hall"} 1
kx70_unit_up{unit="cellar-2"} 0
# HELP kx70_sensor_value Value of each sensor in the unit's last good document; absent while the unit is down.
# TYPE kx70_sensor_value gauge
kx70_sensor_value{unit="hall",slot="1",sensor="Room",suffix="deg"} 21.5
kx70_sensor_value{unit="hall",slot="2",sensor="Say \"hi\"",suffix="deg"} -3.25
kx70_sensor_value{unit="hall",slot="3",sensor="Humidity",suffix="%"} 45.3
# HELP kx70_last_good_read_timestamp_seconds Unix time of the unit's last successful read; absent until one succeeds.
# TYPE kx70_last_good_read_timestamp_seconds gauge
kx70_last_good_read_timestamp_seconds{unit="hall"} 1765797248.123
# HELP kx70_reads_total Reads of the unit by how they ended; skipped_busy and skipped_late are missed ticks.
# TYPE kx70_reads_total counter
kx70_reads_total{unit="hall",outcome="ok"} 10
kx70_reads_total{unit="hall",outcome="http_error"} 1
kx70_reads_total{unit="hall",outcome="unreachable"} 0
kx70_reads_total{unit="hall",outcome="timeout"} 0
kx70_reads_total{unit="hall",outcome="bad_document"} 0
kx70_reads_total{unit="hall",outcome="skipped_busy"} 2
kx70_reads_total{unit="hall",outcome="skipped_late"} 4
kx70_reads_total{unit="cellar-2",outcome="ok"} 0
kx70_reads_total{unit="cellar-2",outcome="http_error"} 0
kx70_reads_total{unit="cellar-2",outcome="unreachable"} 3
kx70_reads_total{unit="cellar-2",outcome="timeout"} 0
kx70_reads_total{unit="cellar-2",outcome="bad_document"} 0
kx70_reads_total{unit="cellar-2",outcome="skipped_busy"} 0
kx70_reads_total{unit="cellar-2",outcome="skipped_late"} 0
# HELP kx70_read_duration_seconds Time from the start of a read of the unit to its end.
# TYPE kx70_read_duration_seconds histogram
kx70_read_duration_seconds_bucket{unit="hall",le="0.001"} 0
kx70_read_duration_seconds_bucket{unit="hall",le="0.0025"} 0
kx70_read_duration_seconds_bucket{unit="hall",le="0.005"} 3
kx70_read_duration_seconds_bucket{unit="hall",le="0.01"} 7
kx70_read_duration_seconds_bucket{unit="hall",le="0.025"} 7
kx70_read_duration_seconds_bucket{unit="hall",le="0.05"} 7
kx70_read_duration_seconds_bucket{unit="hall",le="0.1"} 10
kx70_read_duration_seconds_bucket{unit="hall",le="0.25"} 10
kx70_read_duration_seconds_bucket{unit="hall",le="0.5"} 10
kx70_read_duration_seconds_bucket{unit="hall",le="1"} 10
kx70_read_duration_seconds_bucket{unit="hall",le="2.5"} 10
kx70_read_duration_seconds_bucket{unit="hall",le="5"} 10
kx70_read_duration_seconds_bucket{unit="hall",le="10"} 10
kx70_read_duration_seconds_bucket{unit="hall",le="+Inf"} 11
kx70_read_duration_seconds_sum{unit="hall"} 10.5
kx70_read_duration_seconds_count{unit="hall"} 11
kx70_read_duration_seconds_bucket{unit="cellar-2",le="0.001"} 3
kx70_read_duration_seconds_bucket{unit="cellar-2",le="0.0025"} 3
kx70_read_duration_seconds_bucket{unit="cellar-2",le="0.005"} 3
kx70_read_duration_seconds_bucket{unit="cellar-2",le="0.01"} 3
kx70_read_duration_seconds_bucket{unit="cellar-2",le="0.025"} 3
kx70_read_duration_seconds_bucket{unit="cellar-2",le="0.05"} 3
kx70_read_duration_seconds_bucket{unit="cellar-2",le="0.1"} 3
kx70_read_duration_seconds_bucket{unit="cellar-2",le="0.25"} 3
kx70_read_duration_seconds_bucket{unit="cellar-2",le="0.5"} 3
kx70_read_duration_seconds_bucket{unit="cellar-2",le="1"} 3
kx70_read_duration_seconds_bucket{unit="cellar-2",le="2.5"} 3
kx70_read_duration_seconds_bucket{unit="cellar-2",le="5"} 3
kx70_read_duration_seconds_bucket{unit="cellar-2",le="10"} 3
kx70_read_duration_seconds_bucket{unit="cellar-2",le="+Inf"} 3
kx70_read_duration_seconds_sum{unit="cellar-2"} 0.003
kx70_read_duration_seconds_count{unit="cellar-2"} 3
# HELP kx70_log_write_errors_total Log lines of the unit that could not be written.
# TYPE kx70_log_write_errors_total counter
kx70_log_write_errors_total{unit="hall"} 1
kx70_log_write_errors_total{unit="cellar-2"} 0
)";
    EXPECT_EQ(RenderExposition(SmallState()), expected);
}

// A default snapshot counts as unsharded, 0 of 1. The other families still write their HELP and
// TYPE lines, which the parser must accept without samples.
TEST(ExpositionTest, NoUnitsGivesTheFamiliesAndTheShardAlone) {
    const auto parse = ParseExposition(RenderExposition({}));
    EXPECT_EQ(parse.error, "");
    ASSERT_EQ(parse.samples.size(), 1u);
    EXPECT_EQ(parse.samples[0].name, "kx70_shard_info");
    const std::vector<std::pair<std::string, std::string>> unsharded{{"shard", "0"}, {"shards", "1"}};
    EXPECT_EQ(parse.samples[0].labels, unsharded);
}

// Only what the latest snapshot holds: a sensor gone from the document, and every sensor of a
// unit whose last read failed, leave no series behind.
TEST(ExpositionTest, ShowsOnlyTheLatestGoodDocumentsSensors) {
    CollectorSnapshot snapshot = SmallState();
    // Drops Humidity, the last of hall's three sensors. That word occurs nowhere else in the text,
    // so a plain search for it is enough.
    snapshot.units[0].sensors.pop_back();
    std::string text = RenderExposition(snapshot);
    EXPECT_NE(text.find("sensor=\"Say \\\"hi\\\"\""), std::string::npos);
    EXPECT_EQ(text.find("Humidity"), std::string::npos);

    // The sensors stay in the snapshot, so it is the up flag alone that must keep them out of the
    // text.
    snapshot.units[0].up = false;
    text = RenderExposition(snapshot);
    // The brace matters: the HELP and TYPE lines still name the family, and only a sample has a
    // brace straight after the name.
    EXPECT_EQ(text.find("kx70_sensor_value{"), std::string::npos);
    EXPECT_NE(text.find("kx70_unit_up{unit=\"hall\"} 0\n"), std::string::npos);
}

// Every byte value in sensor names, suffixes and unit names: the text still reads, and each
// name reads back as its bytes wherever those were UTF-8 already.
CollectorSnapshot EveryByteState() {
    // The unit name holds all three characters that need escaping and a byte that is never valid
    // UTF-8.
    UnitSnapshot unit = Unit("u\"\\\n\xFF", true);
    // Sixteen sensors of sixteen bytes each: sensor i holds bytes 16*i to 16*i+15, so index 0 has
    // 0 to 15 and index 15 has F0 to FF.
    for (int first = 0; first < 256; first += 16) {
        std::string name;
        for (int byte = first; byte < first + 16; ++byte) name += static_cast<char>(byte);
        // The slot is taken from the size before the push, so slots run from 1. The same bytes
        // serve as name and suffix, which tests both labels.
        unit.sensors.push_back({static_cast<int>(unit.sensors.size()) + 1, name, 1.0f, name});
    }
    // Index 16 looks as if it were escaped already, so a writer that skipped its backslashes would
    // read back differently. The backslash at its end would swallow the closing quote if it were
    // not doubled.
    unit.sensors.push_back({static_cast<int>(unit.sensors.size()) + 1, "\\n \\\" \"\"\n\n\\", 2.0f, "%"});
    // Index 17 is valid UTF-8 of two and three bytes per character, which must pass through
    // unchanged.
    unit.sensors.push_back({static_cast<int>(unit.sensors.size()) + 1, "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC", 3.0f, "deg"});
    CollectorSnapshot snapshot;
    snapshot.units = {unit};
    snapshot.takenUnixMs = 1;
    return snapshot;
}

TEST(ExpositionTest, EveryByteInNamesGivesTextThatReads) {
    const CollectorSnapshot snapshot = EveryByteState();
    const auto parse = ParseExposition(RenderExposition(snapshot));
    ASSERT_EQ(parse.error, "");
    std::vector<std::string> sensorLabels;
    // Labels come in the order unit, slot, sensor, suffix, so position 2 is the sensor name,
    // already unescaped by the parser.
    for (const auto& sample : parse.samples)
        if (sample.name == "kx70_sensor_value") sensorLabels.push_back(sample.labels.at(2).second);
    // Must hold before the fixed indexes below are used.
    ASSERT_EQ(sensorLabels.size(), snapshot.units[0].sensors.size());
    EXPECT_EQ(sensorLabels[0], snapshot.units[0].sensors[0].name);  // bytes 0 to 15
    EXPECT_EQ(sensorLabels[16], snapshot.units[0].sensors[16].name);
    EXPECT_EQ(sensorLabels[17], snapshot.units[0].sensors[17].name);
    // No byte from F0 to FF is followed here by a continuation byte, so each is converted alone:
    // F0 to C3 B0, up to FF to C3 BF. This name therefore does not read back as its own bytes.
    EXPECT_EQ(sensorLabels[15], "\xC3\xB0\xC3\xB1\xC3\xB2\xC3\xB3\xC3\xB4\xC3\xB5\xC3\xB6\xC3\xB7\xC3\xB8\xC3\xB9\xC3\xBA\xC3\xBB"
                                "\xC3\xBC\xC3\xBD\xC3\xBE\xC3\xBF");
}

// promtool reads the text as Prometheus's own libraries do.
TEST(ExpositionTest, PromtoolAcceptsEveryByteInNames) {
    // A missing promtool fails the test rather than skipping it.
    ASSERT_EQ(std::system("command -v promtool >/dev/null 2>&1"), 0) << "promtool is missing: run scripts/setup.sh";
    const std::string path = ::testing::TempDir() + "every_byte.prom";
    {
        // The inner block closes the file before promtool starts, so that all buffered text is on
        // disk by then.
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        const std::string text = RenderExposition(EveryByteState());
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    // Error output is joined to the pipe so that promtool's complaints show up in the failure
    // message.
    const std::string command = "promtool check metrics < '" + path + "' 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    // The output is drained to its end before pclose, which waits for the command; a command
    // blocked on a full pipe would otherwise not finish normally.
    std::string output;
    char chunk[4096];
    while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
    // Zero means that the command exited with status 0. EXPECT rather than ASSERT lets the file be
    // removed after a failure too.
    EXPECT_EQ(pclose(pipe), 0) << output;
    std::remove(path.c_str());
}

}  // namespace
}  // namespace kx70
