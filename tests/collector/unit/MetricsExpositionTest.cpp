// The text exposition: label values and numbers as the format needs them, each quantity in
// its family and base unit, the whole text of a small fixed state, and valid text whatever
// bytes a unit sends.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "collector/metrics/MetricsExposition.h"
#include "core/VisibleControls.h"
#include "support/ExpositionGrammar.h"

namespace kx70 {
namespace {

using test::ExpositionSample;
using test::ParseExposition;

// One row for AppendLabelValue. The suite has no name generator, so gtest numbers the tests and
// the description may hold blanks and commas; it is shown through PrintTo.
struct TextCase {
    const char* what;
    // A std::string, not a char pointer, so that a row can hold a NUL given with its length.
    std::string bytes;
    std::string written;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of the type.
// Without it a failing row would be shown as raw bytes of the struct.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.what; }

class LabelValueTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(LabelValueTest, IsWrittenAsPeopleSeeItAndEscaped) {
    std::string out;
    // The function appends, so the string starts empty and the comparison covers the whole value
    // with nothing before it.
    AppendLabelValue(out, GetParam().bytes);
    EXPECT_EQ(out, GetParam().written);
}

// Three rules meet here. Valid UTF-8 stays. A byte that belongs to no valid sequence is read as
// Latin-1 and becomes two bytes: B0 gives C2 B0, and the cut sequence E2 82 gives C3 A2 C2 82. A
// control character becomes its picture, U+2400 plus its code, so 0A gives U+240A, with DEL as
// U+2421. Only then do backslash and double quote get a backslash, which is why a line feed never
// shows up as \n.
INSTANTIATE_TEST_SUITE_P(
    Names, LabelValueTest,
    ::testing::Values(TextCase{"plain", "Room", "Room"}, TextCase{"empty", "", ""},
                      TextCase{"backslash", "C:\\temp", "C:\\\\temp"}, TextCase{"double quote", "say \"hi\"", "say \\\"hi\\\""},
                      TextCase{"line feed as its picture", "one\ntwo", "one\u240Atwo"},
                      TextCase{"carriage return, tab and escape as pictures", "a\rb\tc\x1B", "a\u240Db\u2409c\u241B"},
                      TextCase{"NUL and DEL as pictures", std::string("a\0b\x7F", 4), "a\u2400b\u2421"},
                      TextCase{"escapes beside a picture", "\\\"\n", "\\\\\\\"\u240A"},
                      TextCase{"single quote and braces stay", "it's {x}=1,", "it's {x}=1,"},
                      TextCase{"UTF-8 stays", "K\xC3\xBC" "che \xE2\x82\xAC \xF0\x9F\x8C\xA1", "K\xC3\xBC" "che \xE2\x82\xAC \xF0\x9F\x8C\xA1"},
                      TextCase{"Latin-1 degree sign", "\xB0" "C", "\xC2\xB0" "C"},
                      TextCase{"truncated sequence at the end", "x\xE2\x82", "x\xC3\xA2\xC2\x82"},
                      TextCase{"overlong slash", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
                      TextCase{"surrogate half", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},
                      TextCase{"beyond U+10FFFF", "\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},
                      TextCase{"lone continuation byte then a quote", "\x80\"", "\xC2\x80\\\""},
                      TextCase{"byte FF", "\xFF", "\xC3\xBF"}));

// A sensor's name becomes at most kMaxSensorLabelBytes of label value, counted as Prometheus
// counts them (after the Latin-1 and picture forms, before escaping), and never ends in part
// of a character.
struct CutCase {
    const char* what;
    std::string name;
    std::string value;  // the label value read back from the text
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.what; }

// A run of one-byte characters that puts the next character at a chosen offset: A(126) followed by
// a two-byte character ends exactly at byte 128.
std::string A(std::size_t count) { return std::string(count, 'a'); }

class SensorLabelCutTest : public ::testing::TestWithParam<CutCase> {};

// The least a test needs of a unit; the other fields keep their defaults. Tests that look for
// sensor series must pass true, since a unit that is down shows none.
UnitSnapshot Unit(std::string name, bool up) {
    UnitSnapshot unit;
    unit.name = std::move(name);
    unit.up = up;
    return unit;
}

// The samples of one family, in order.
std::vector<ExpositionSample> SamplesOf(const std::string& text, const std::string& family) {
    // Each lookup also checks that the whole text parses, so a test that uses this helper checks
    // the grammar as well. It is EXPECT because gtest's ASSERT can only return from a void
    // function.
    const auto parse = ParseExposition(text);
    EXPECT_EQ(parse.error, "");
    std::vector<ExpositionSample> samples;
    // The sample's full name is compared, so a histogram's _bucket, _sum and _count samples are
    // not found under the family's bare name.
    for (const auto& sample : parse.samples)
        if (sample.name == family) samples.push_back(sample);
    return samples;
}

// The label's value as the parser gives it back, with the escapes undone. The first label of that
// name wins.
std::string Label(const ExpositionSample& sample, const std::string& name) {
    for (const auto& [label, value] : sample.labels)
        if (label == name) return value;
    // A missing label fails the test here, because the empty string returned below could otherwise
    // pass for a label that is present but empty.
    ADD_FAILURE() << sample.name << " has no label " << name;
    return {};
}

// The name takes the whole way through RenderExposition and back through the parser, so the length
// measured is that of the unescaped value, which is what the limit counts.
TEST_P(SensorLabelCutTest, KeepsWholeCharactersWithinTheLimit) {
    UnitSnapshot unit = Unit("hall", true);
    unit.sensors = {{1, GetParam().name, 20.0f, "deg"}};
    const auto samples = SamplesOf(RenderExposition({{unit}, 1}, {}, {}), "kx70_temperature_celsius");
    // ASSERT, because the next lines read the first element and would run past the end of an empty
    // vector.
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(Label(samples[0], "sensor"), GetParam().value);
    // The rows write 128 out while this line uses the constant. Raising the constant alone would
    // pass here but fail the rows that expect a cut.
    EXPECT_LE(Label(samples[0], "sensor").size(), kMaxSensorLabelBytes);
}

// The cut falls on the last whole character that fits. 127 letters and a two-byte character make
// 129, so the character goes and 127 bytes remain, not 128. The Latin-1 byte B0 counts as two, so
// 127 + 2 is over as well. A carriage return counts as the three bytes of its picture: 126 + 3 is
// over, 125 + 3 fits. Of 200 double quotes 128 stay, though escaping makes them 256 bytes in the
// text.
INSTANTIATE_TEST_SUITE_P(
    Names, SensorLabelCutTest,
    ::testing::Values(CutCase{"128 bytes stay whole", A(128), A(128)}, CutCase{"129 lose one", A(129), A(128)},
                      CutCase{"4 KiB cut to 128", A(4096), A(128)},
                      CutCase{"two-byte character ending at 128 stays", A(126) + "\xC3\xA9", A(126) + "\xC3\xA9"},
                      CutCase{"two-byte character over 128 goes whole", A(127) + "\xC3\xA9", A(127)},
                      CutCase{"three-byte character split at 128 goes whole", A(126) + "\xE2\x82\xAC" "b", A(126)},
                      CutCase{"four-byte character split goes whole", A(125) + "\xF0\x9F\x8C\xA1", A(125)},
                      CutCase{"four-byte character ending at 128 stays", A(124) + "\xF0\x9F\x8C\xA1", A(124) + "\xF0\x9F\x8C\xA1"},
                      CutCase{"Latin-1 byte takes two", A(127) + "\xB0", A(127)},
                      CutCase{"control picture takes three", A(126) + "\r", A(126)},
                      CutCase{"control picture ending at 128 stays", A(125) + "\r", A(125) + "\u240D"},
                      CutCase{"escapes count as the byte they stand for", std::string(200, '"'), std::string(128, '"')}));

// Each reading in its family and base unit: degrees Celsius, converted from Fahrenheit units;
// percentages as ratios with the unit's digits.
struct QuantityCase {
    const char* what;
    TemperatureScale scale;
    // The unit's own suffix for the reading; it decides the family, while the scale matters only
    // to the temperatures.
    std::string suffix;
    float reading;
    std::string family;
    // Compared as text, so a row also catches surplus digits that a comparison of numbers with a
    // tolerance would let through.
    std::string written;
};

void PrintTo(const QuantityCase& c, std::ostream* os) { *os << c.what; }

class QuantityTest : public ::testing::TestWithParam<QuantityCase> {};

TEST_P(QuantityTest, GoesToItsFamilyInItsBaseUnit) {
    const QuantityCase& c = GetParam();
    UnitSnapshot unit = Unit("hall", true);
    unit.temperatureScale = c.scale;
    unit.sensors = {{3, "Probe", c.reading, c.suffix}};
    const std::string text = RenderExposition({{unit}, 1}, {}, {});
    // The match runs up to the line feed, so an expected 21.5 cannot be found inside a longer
    // number such as 21.53. The brace after the family keeps the HELP and TYPE lines out of the
    // match.
    EXPECT_NE(text.find(c.family + "{unit=\"hall\",slot=\"3\",sensor=\"Probe\"} " + c.written + "\n"), std::string::npos)
        << text;
    // One series over both families together: the reading must not turn up in the other family as
    // well.
    EXPECT_EQ(SamplesOf(text, "kx70_temperature_celsius").size() + SamplesOf(text, "kx70_relative_humidity_ratio").size(),
              1u);
}

constexpr auto kC = TemperatureScale::Celsius;
constexpr auto kF = TemperatureScale::Fahrenheit;

// Fahrenheit goes through (F - 32) * 5 / 9 and is rounded to thousandths: 70.1 gives 38.1 * 5 / 9
// = 21.1666..., written 21.167, and 0 gives -17.777..., written -17.778. The rounding also hides
// that 19.4 has no exact binary form, so -7 comes out plain. Percentages are divided by 100 and
// keep their digits: 12.345678 becomes 0.12345678, not 0.123.
INSTANTIATE_TEST_SUITE_P(
    Readings, QuantityTest,
    ::testing::Values(
        QuantityCase{"Celsius as read", kC, "deg", 21.5f, "kx70_temperature_celsius", "21.5"},
        QuantityCase{"Celsius tenth as read", kC, "deg", 45.3f, "kx70_temperature_celsius", "45.3"},
        QuantityCase{"Fahrenheit rounded to thousandths", kF, "deg", 70.1f, "kx70_temperature_celsius", "21.167"},
        QuantityCase{"Fahrenheit rounded down", kF, "deg", 0.0f, "kx70_temperature_celsius", "-17.778"},
        QuantityCase{"Fahrenheit without binary noise", kF, "deg", 19.4f, "kx70_temperature_celsius", "-7"},
        QuantityCase{"Fahrenheit body temperature", kF, "deg", 98.6f, "kx70_temperature_celsius", "37"},
        QuantityCase{"Fahrenheit where the scales meet", kF, "deg", -40.0f, "kx70_temperature_celsius", "-40"},
        QuantityCase{"Fahrenheit boiling", kF, "deg", 212.0f, "kx70_temperature_celsius", "100"},
        QuantityCase{"Fahrenheit infinity", kF, "deg", std::numeric_limits<float>::infinity(), "kx70_temperature_celsius",
                     "+Inf"},
        QuantityCase{"percent as ratio", kC, "%", 45.3f, "kx70_relative_humidity_ratio", "0.453"},
        QuantityCase{"percent of a Fahrenheit unit alike", kF, "%", 45.3f, "kx70_relative_humidity_ratio", "0.453"},
        QuantityCase{"percent whose single quotient is off", kC, "%", 0.7f, "kx70_relative_humidity_ratio", "0.007"},
        QuantityCase{"hundred percent", kC, "%", 100.0f, "kx70_relative_humidity_ratio", "1"},
        QuantityCase{"percent with many digits", kC, "%", 12.345678f, "kx70_relative_humidity_ratio", "0.12345678"}));

// Neither family takes a reading whose suffix names no known quantity.
TEST(ExpositionTest, UnknownSuffixGivesNoSeries) {
    UnitSnapshot unit = Unit("hall", true);
    // The second suffix has a trailing blank: suffixes must match exactly, so "deg " is as unknown
    // as "ppm".
    unit.sensors = {{1, "Odd", 1.0f, "ppm"}, {2, "Deg", 2.0f, "deg "}};
    const std::string text = RenderExposition({{unit}, 1}, {}, {});
    EXPECT_TRUE(SamplesOf(text, "kx70_temperature_celsius").empty());
    EXPECT_TRUE(SamplesOf(text, "kx70_relative_humidity_ratio").empty());
}

struct ValueCase {
    const char* what;
    // Single precision on purpose. Widened to a double, 0.1f would need many more digits to read
    // back.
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

// The text has just enough digits to give the same float again, hence 0.1 and not 0.100000001.
// 16777217 has no single of its own, so the literal is already 16777216 before the function sees
// it. The smallest denormal is about 1.4e-45, but 1e-45 is enough to read it back. NaN, +Inf and
// -Inf are spelled as the exposition format has them, and -999 is written like any other number.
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

// Fixed versions, so that the expected text does not depend on the libraries of the machine that
// runs the test.
const BuildInfo kBuild{"1.0", "7.88.1", "6.4.2"};

// Fixed figures in place of those of the running test. The two with fractions, 12.75 and
// 1765790000.25, are exact in binary, so their text is certain.
ProcessStats SomeProcess() {
    ProcessStats process;
    process.cpuSeconds = 12.75;
    process.residentBytes = 44040192;
    process.virtualBytes = 1132462080;
    process.startTimeSeconds = 1765790000.25;
    process.openFds = 2013;
    process.maxFds = 524288;
    return process;
}

// One unit that reads well and one that is down, so that the whole-text test shows both what a
// unit writes and what it leaves out. Other tests change a copy or add its units to theirs, so a
// change here reaches them too.
CollectorSnapshot SmallState() {
    UnitSnapshot hall = Unit("hall", true);
    hall.address = "127.0.0.70";
    // Milliseconds here, seconds in the text: 1765797248123 is written 1765797248.123.
    hall.lastGoodReadUnixMs = 1765797248123;
    hall.sensors = {{1, "Room", 21.5f, "deg"}, {2, "Say \"hi\"", -3.25f, "deg"}, {3, "Humidity", 45.3f, "%"}};
    // The counts stand in the order of the outcome labels: ok, http_error, unreachable, timeout,
    // bad_document, skipped_busy, skipped_late.
    hall.reads = {10, 1, 0, 0, 0, 2, 4};
    // Each bucket holds only its own reads; the rendering adds them up. Index 2 is le="0.005" and
    // gives 3, index 3 makes it 7 at 0.01, index 6 makes it 10 at 0.1, and index 13, past the last
    // bound, appears only in +Inf as 11. That is the 10 good reads and the one HTTP error; skipped
    // ticks have no duration.
    hall.durationBuckets[2] = 3;
    hall.durationBuckets[3] = 4;
    hall.durationBuckets[6] = 3;
    hall.durationBuckets[13] = 1;
    hall.durationSumSeconds = 10.5;
    hall.logWriteErrors = 1;

    // No sensors and no time of a good read are set, so this unit has no line in the temperature,
    // humidity and last-good-read families. Its counters are still written, zeros included.
    UnitSnapshot cellar = Unit("cellar-2", false);
    cellar.address = "cellar.local:8080";
    cellar.temperatureScale = TemperatureScale::Fahrenheit;
    // The error's text is not part of the exposition: the expected text below holds no trace of
    // it.
    cellar.lastError = "Connection refused (Error #111)";
    cellar.lastErrorUnixMs = 1765797248500;
    cellar.reads = {0, 0, 3, 0, 0, 0, 0};
    cellar.durationBuckets[0] = 3;
    cellar.durationSumSeconds = 0.003;
    // After the units and the time of the snapshot come the outcome of the last settings reload,
    // written as 0, the time of the last one taken, 1765790000500 ms written as 1765790000.5, and
    // the shard with its count.
    return {{hall, cellar}, 1765797249000, false, 1765790000500, {2, 3}, 7};
}

TEST(ExpositionTest, SmallStateIsWrittenWhole) {
    // The order of families, the HELP texts and each number are all fixed here, so any change to
    // the rendering has to be made here too. In a raw string the backslashes around hi are the
    // ones the exposition itself writes. A HELP text with a closing parenthesis right before a
    // double quote would end the literal early and need a delimiter.
    const std::string expected = R"(# HELP kx70_build_info Versions of kx70d and of the libraries it runs on; always 1.
# TYPE kx70_build_info gauge
kx70_build_info{version="1.0",libcurl="7.88.1",qt="6.4.2"} 1
# HELP kx70_shard_info The share of the configured units this instance reads: shard K of N (0 of 1 when not sharded).
# TYPE kx70_shard_info gauge
kx70_shard_info{shard="2",shards="3"} 1
# HELP kx70_unit_info Each configured unit with the address it is read at; always 1.
# TYPE kx70_unit_info gauge
kx70_unit_info{unit="hall",address="127.0.0.70"} 1
kx70_unit_info{unit="cellar-2",address="cellar.local:8080"} 1
# HELP kx70_unit_up Whether the unit's last finished read succeeded (1) or failed (0).
# TYPE kx70_unit_up gauge
kx70_unit_up{unit="hall"} 1
kx70_unit_up{unit="cellar-2"} 0
# HELP kx70_temperature_celsius Temperature of each sensor in the unit's last good document, in degrees Celsius (converted from units set to Fahrenheit); absent while the unit is down.
# TYPE kx70_temperature_celsius gauge
kx70_temperature_celsius{unit="hall",slot="1",sensor="Room"} 21.5
kx70_temperature_celsius{unit="hall",slot="2",sensor="Say \"hi\""} -3.25
# HELP kx70_relative_humidity_ratio Relative humidity of each sensor the unit reports in percent, as a ratio from 0 to 1; absent while the unit is down.
# TYPE kx70_relative_humidity_ratio gauge
kx70_relative_humidity_ratio{unit="hall",slot="3",sensor="Humidity"} 0.453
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
# HELP kx70_config_last_reload_successful Whether the last reading of the settings, at start or on SIGHUP, was taken (1) or refused (0).
# TYPE kx70_config_last_reload_successful gauge
kx70_config_last_reload_successful 0
# HELP kx70_config_last_reload_success_timestamp_seconds Unix time of the last reading of the settings that was taken.
# TYPE kx70_config_last_reload_success_timestamp_seconds gauge
kx70_config_last_reload_success_timestamp_seconds 1765790000.5
# HELP kx70_probes_total Probes served, by how they ended: the read succeeded or failed, the request was refused, or kx70d could not take it.
# TYPE kx70_probes_total counter
kx70_probes_total{outcome="success"} 0
kx70_probes_total{outcome="failure"} 0
kx70_probes_total{outcome="refused"} 0
kx70_probes_total{outcome="unavailable"} 0
# HELP process_cpu_seconds_total Total user and system CPU time spent in seconds.
# TYPE process_cpu_seconds_total counter
process_cpu_seconds_total 12.75
# HELP process_resident_memory_bytes Resident memory size in bytes.
# TYPE process_resident_memory_bytes gauge
process_resident_memory_bytes 44040192
# HELP process_virtual_memory_bytes Virtual memory size in bytes.
# TYPE process_virtual_memory_bytes gauge
process_virtual_memory_bytes 1132462080
# HELP process_open_fds Number of open file descriptors.
# TYPE process_open_fds gauge
process_open_fds 2013
# HELP process_max_fds Maximum number of open file descriptors.
# TYPE process_max_fds gauge
process_max_fds 524288
# HELP process_start_time_seconds Start time of the process since unix epoch in seconds.
# TYPE process_start_time_seconds gauge
process_start_time_seconds 1765790000.25
)";
    // No own health is passed, and the probe counters still appear, as four zeros, while the MQTT
    // families do not.
    EXPECT_EQ(RenderExposition(SmallState(), kBuild, SomeProcess()), expected);
}

// A figure of the process that could not be read leaves its family out, not a made-up value.
TEST(ExpositionTest, ProcessFigureNotReadIsLeftOut) {
    ProcessStats process = SomeProcess();
    // The figures are optional, and an empty one stands for a figure that could not be read.
    process.openFds.reset();
    process.startTimeSeconds.reset();
    const std::string text = RenderExposition({}, kBuild, process);
    EXPECT_EQ(ParseExposition(text).error, "");
    // The bare name is searched for, so the HELP and TYPE lines have to be gone as well, not just
    // the sample.
    EXPECT_EQ(text.find("process_open_fds"), std::string::npos);
    EXPECT_EQ(text.find("process_start_time_seconds"), std::string::npos);
    // A figure next to the missing ones must stay. The leading line feed ties the match to a
    // sample line.
    EXPECT_NE(text.find("\nprocess_max_fds 524288\n"), std::string::npos);
}

// What a scrape gets: this build's facts and every figure of the process, read now.
TEST(ExpositionTest, CurrentTextHoldsThisBuildAndTheProcessFigures) {
    // The form with one argument gathers the build facts and the process figures itself, unlike
    // the calls above that pass them in.
    const std::string text = RenderExposition(SmallState());
    const auto build = SamplesOf(text, "kx70_build_info");
    ASSERT_EQ(build.size(), 1u);
    EXPECT_EQ(Label(build[0], "version"), ThisBuild().version);
    // Only checked for being there, since the version depends on the libcurl installed.
    EXPECT_FALSE(Label(build[0], "libcurl").empty());
    // Since a figure that cannot be read is left out, this test passes only on a system where each
    // of the six can be read.
    for (const char* family : {"process_cpu_seconds_total", "process_resident_memory_bytes", "process_virtual_memory_bytes",
                               "process_open_fds", "process_max_fds", "process_start_time_seconds"})
        EXPECT_EQ(SamplesOf(text, family).size(), 1u) << family;
}

TEST(ExpositionTest, NoUnitsGivesTheFamiliesAndKx70dsOwnSeriesAlone) {
    // An empty ProcessStats as well, so no process_ series joins the list below.
    const auto parse = ParseExposition(RenderExposition({}, kBuild, {}));
    EXPECT_EQ(parse.error, "");
    std::vector<std::string> names;
    for (const auto& sample : parse.samples) names.push_back(sample.name);
    // The list fixes the order as well as the names. It is an ASSERT because the last line relies
    // on the second sample being kx70_shard_info.
    ASSERT_EQ(names, (std::vector<std::string>{"kx70_build_info", "kx70_shard_info", "kx70_config_last_reload_successful",
                                               "kx70_config_last_reload_success_timestamp_seconds", "kx70_probes_total",
                                               "kx70_probes_total", "kx70_probes_total", "kx70_probes_total"}));
    // A snapshot that was given no shard is written as shard 0 of 1, so the series is there
    // without sharding too.
    const std::vector<std::pair<std::string, std::string>> unsharded{{"shard", "0"}, {"shards", "1"}};
    EXPECT_EQ(parse.samples[1].labels, unsharded);
}

// kx70d's own health: the probes by outcome always, the MQTT output's families only with one,
// each as its figure says, in a text promtool's parser takes.
TEST(ExpositionTest, OwnHealthGivesTheProbesAndTheMqttOutputsFigures) {
    kx70::OwnHealth own;
    // In the order success, failure, refused, unavailable, as the four lines expected below show.
    own.probes = {7, 2, 3, 1};
    const std::string without = RenderExposition({}, kBuild, {}, own);
    // The prefix alone is searched for, so without an MQTT output even the HELP and TYPE lines of
    // its families must be absent.
    EXPECT_EQ(without.find("kx70_mqtt_"), std::string::npos);
    EXPECT_NE(without.find("\nkx70_probes_total{outcome=\"success\"} 7\nkx70_probes_total{outcome=\"failure\"} 2\n"
                           "kx70_probes_total{outcome=\"refused\"} 3\nkx70_probes_total{outcome=\"unavailable\"} 1\n"),
              std::string::npos)
        << without;
    // The false is the connection state, followed by 120 messages sent, 4 failed and the time of
    // the last failed connect in milliseconds, written in seconds as 1765790000.5.
    own.mqtt = kx70::MqttHealth{"mqtt://b:1883", "kx70d-h", false, 120, 4, 1765790000500, "refused"};
    const std::string with = RenderExposition({}, kBuild, {}, own);
    EXPECT_EQ(ParseExposition(with).error, "");
    // Each line is matched with a line feed on both sides, so 120 cannot be found inside 1200 and
    // a HELP line cannot match.
    for (const std::string line : {"kx70_mqtt_connected 0", "kx70_mqtt_messages_sent_total 120",
                                   "kx70_mqtt_messages_failed_total 4",
                                   "kx70_mqtt_last_connect_failure_timestamp_seconds 1765790000.5"})
        EXPECT_NE(with.find("\n" + line + "\n"), std::string::npos) << line;
    // Only this flag changes, so the 1 can come from nothing else.
    own.mqtt->connected = true;
    EXPECT_NE(RenderExposition({}, kBuild, {}, own).find("\nkx70_mqtt_connected 1\n"), std::string::npos);
}

// Only what the latest snapshot holds: a sensor gone from the document, and every sensor of a
// unit whose last read failed, leave no series behind.
TEST(ExpositionTest, ShowsOnlyTheLatestGoodDocumentsSensors) {
    CollectorSnapshot snapshot = SmallState();
    // Takes out the humidity sensor in slot 3, the last one in the list; the two temperatures
    // stay.
    snapshot.units[0].sensors.pop_back();
    std::string text = RenderExposition(snapshot, kBuild, {});
    EXPECT_NE(text.find("sensor=\"Say \\\"hi\\\"\""), std::string::npos);
    // The closing quote makes this match a label value, not a word in a HELP text.
    EXPECT_EQ(text.find("Humidity\""), std::string::npos);

    // The two temperatures are still in the snapshot, so it is the flag that must keep them out of
    // the text, not an empty list.
    snapshot.units[0].up = false;
    text = RenderExposition(snapshot, kBuild, {});
    // The brace is needed: the family's HELP and TYPE lines are still written when it has no
    // samples.
    EXPECT_EQ(text.find("kx70_temperature_celsius{"), std::string::npos);
    EXPECT_NE(text.find("kx70_unit_up{unit=\"hall\"} 0\n"), std::string::npos);
}

// Every byte value in sensor names, suffixes and unit names: the text still reads, and each
// name reads back as people see it: its UTF-8 as it was, control characters as pictures.
CollectorSnapshot EveryByteState() {
    UnitSnapshot unit = Unit("u\"\\\n\xFF", true);
    // Sixteen names of sixteen bytes cover the 256 values. Even with each byte shown as a
    // three-byte picture a name takes 48 bytes, well under the limit of a sensor label, so nothing
    // is cut.
    for (int first = 0; first < 256; first += 16) {
        std::string name;
        for (int byte = first; byte < first + 16; ++byte) name += static_cast<char>(byte);
        // The slot is the number of sensors so far plus one, so no two series share the same
        // labels. Each name goes in three times: as a temperature, as a percentage, and with the
        // name itself as the suffix, which is no known quantity and must give no series.
        unit.sensors.push_back({static_cast<int>(unit.sensors.size()) + 1, name, 1.0f, "deg"});
        unit.sensors.push_back({static_cast<int>(unit.sensors.size()) + 1, name, 1.0f, "%"});
        unit.sensors.push_back({static_cast<int>(unit.sensors.size()) + 1, name, 1.0f, name});
    }
    // Text that already looks escaped, next to real line feeds: a backslash followed by n must
    // read back as those two characters, not as a line feed.
    unit.sensors.push_back({static_cast<int>(unit.sensors.size()) + 1, "\\n \\\" \"\"\n\n\\", 2.0f, "%"});
    // Valid UTF-8 that must come through unchanged. The tests rely on this sensor being the last
    // one.
    unit.sensors.push_back({static_cast<int>(unit.sensors.size()) + 1, "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC", 3.0f, "deg"});
    CollectorSnapshot snapshot;
    snapshot.units = {unit};
    snapshot.takenUnixMs = 1;
    return snapshot;
}

TEST(ExpositionTest, EveryByteInNamesGivesTextThatReads) {
    const CollectorSnapshot snapshot = EveryByteState();
    const std::string text = RenderExposition(snapshot, kBuild, {});
    const auto temperatures = SamplesOf(text, "kx70_temperature_celsius");
    const auto humidities = SamplesOf(text, "kx70_relative_humidity_ratio");
    // Sixteen names and one extra sensor in each family; the sixteen with a name for a suffix add
    // nothing.
    ASSERT_EQ(temperatures.size(), 17u);
    ASSERT_EQ(humidities.size(), 17u);
    // The quote and the backslash read back as they were, the line feed as its picture, and the
    // byte FF as the two bytes of its Latin-1 letter.
    EXPECT_EQ(Label(temperatures[0], "unit"), "u\"\\\u240A\xC3\xBF");
    EXPECT_EQ(Label(temperatures[0], "sensor"), VisibleControls(snapshot.units[0].sensors[0].name));  // bytes 0 to 15
    // Every block adds three sensors, so block 7 starts at index 21. It ends in DEL, the one
    // control character beyond the first 32 values that has a picture.
    EXPECT_EQ(Label(temperatures[7], "sensor"), VisibleControls(snapshot.units[0].sensors[21].name));  // 112 to 127
    EXPECT_EQ(Label(humidities[16], "sensor"), "\\n \\\" \"\"\u240A\u240A\\");
    EXPECT_EQ(Label(temperatures[16], "sensor"), snapshot.units[0].sensors.back().name);
    // Block 15, the bytes F0 to FF: none is followed by a continuation byte, so each is read as
    // Latin-1, F0 becoming C3 B0 and FF becoming C3 BF.
    EXPECT_EQ(Label(temperatures[15], "sensor"),
              "\xC3\xB0\xC3\xB1\xC3\xB2\xC3\xB3\xC3\xB4\xC3\xB5\xC3\xB6\xC3\xB7\xC3\xB8\xC3\xB9\xC3\xBA\xC3\xBB"
              "\xC3\xBC\xC3\xBD\xC3\xBE\xC3\xBF");
}

// promtool reads the text as Prometheus's own libraries do, and lints the names.
TEST(ExpositionTest, PromtoolAcceptsEveryFamilyAndEveryByteInNames) {
    // A missing promtool fails the test instead of skipping it, so the check cannot drop out
    // unnoticed.
    ASSERT_EQ(std::system("command -v promtool >/dev/null 2>&1"), 0) << "promtool is missing: run scripts/setup.sh";
    const std::string path = ::testing::TempDir() + "every_byte.prom";
    {
        // Binary mode, so the bytes reach the file as rendered. The block ends with the file
        // closed, which writes out what is still buffered before promtool opens it.
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        CollectorSnapshot snapshot = EveryByteState();
        // The loop's reference to the units keeps the whole returned snapshot alive until the loop
        // ends. The unit names differ from the one already there, so no series appears twice.
        for (UnitSnapshot& unit : SmallState().units) snapshot.units.push_back(unit);
        const std::string text = RenderExposition(snapshot, kBuild, SomeProcess());
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    // The quotes keep a path with blanks in one piece, and 2>&1 brings error output into the same
    // pipe.
    const std::string command = "promtool check metrics < '" + path + "' 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    // The pipe is read to its end before pclose, so promtool is never left waiting on a full pipe,
    // and a failure can show its whole output.
    char chunk[4096];
    while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
    EXPECT_EQ(pclose(pipe), 0) << output;
    // The output must be empty as well, so a lint message fails the test whatever the exit status.
    EXPECT_EQ(output, "");
    std::remove(path.c_str());
}

}  // namespace
}  // namespace kx70
