/*
 * Tests the scan of a sensor document from its parts upwards: the line searches, the text
 * extraction, then ScanTemperDoc as a whole, and finally the time stamp. The whole-scan tests
 * share ScanFixture, which turns lines into a document and holds what a scan changes besides the
 * log line it returns: the readings, the unit suffix and a panel that records its calls. Good
 * scans are compared on all of these; failed ones on the error and on what was shown and stored
 * before it.
 */
#include "core/TemperScanner.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "core/TextLines.h"
#include "platform/Errors.h"

namespace kx70 {
namespace {

using Lines = std::vector<std::string>;

// The last line gets its CR LF too, yet must not add an empty line to the count:
// NotFoundEndsAtCount expects three lines to end the search at 3.
TextLines Document(const Lines& lines) {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\r\n";
    return TextLines::Parse(bytes);
}

// --- The searches ---

enum class Search { Sensors, Name, Temper };

struct SearchCase {
    std::string name;
    Search search;
    Lines lines;
    std::int32_t start;
    bool found;
    // Lines count from 0. After a hit this is the index of the passing line, otherwise the line
    // count, or the start itself if that already lay beyond the count.
    std::int32_t end;
};

void PrintTo(const SearchCase& c, std::ostream* out) { *out << c.name; }

class SearchLoop : public testing::TestWithParam<SearchCase> {};

TEST_P(SearchLoop, StopsOnThePassingLineOrAtTheCount) {
    const SearchCase& c = GetParam();
    const TextLines doc = Document(c.lines);
    // The cursor goes in as the first line to test and comes back as the place where the search
    // stopped, so both it and the result are checked.
    std::int32_t scanLine = c.start;
    bool found = false;
    switch (c.search) {
        case Search::Sensors: found = FindSensorsLine(doc, scanLine); break;
        case Search::Name: found = FindNextNameLine(doc, scanLine); break;
        case Search::Temper: found = FindTemperLine(doc, scanLine); break;
    }
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(scanLine, c.end);
}

// One step beyond this value would overflow the signed cursor, so a search starting here must
// compare with the line count before it advances.
constexpr std::int32_t kMaxLine = std::numeric_limits<std::int32_t>::max();

// Sensors and Name tags may stand anywhere in a line, but a Temper tag must open it, and case
// matters for the Name and Temper tags. From -3 the search passes the negative lines without a
// match, then "x" at 0, and stops at 1.
INSTANTIATE_TEST_SUITE_P(
    Table, SearchLoop,
    testing::Values(
        SearchCase{"SensorsAnywhereInLine", Search::Sensors, {"a", "b", "x<Sensors>y"}, 0, true, 2},
        SearchCase{"StartLineTestedFirst", Search::Sensors, {"<Sensors>", "b"}, 0, true, 0},
        SearchCase{"NotFoundEndsAtCount", Search::Sensors, {"<Sensors>", "b", "c"}, 1, false, 3},
        SearchCase{"StartBeyondCountStays", Search::Sensors, {"<Sensors>"}, 10, false, 10},
        SearchCase{"StartAtLargestLineStays", Search::Name, {"<Name>"}, kMaxLine, false, kMaxLine},
        SearchCase{"NegativeStartWalksIntoTheDocument", Search::Name, {"x", "<Name>"}, -3, true, 1},
        SearchCase{"EmptyDocument", Search::Temper, {}, 2, false, 2},
        SearchCase{"NameAfterOtherText", Search::Name, {"a", "  <b><Name>N</Name>"}, 0, true, 1},
        SearchCase{"LowerCaseNameIsNoName", Search::Name, {"<name>x</name>"}, 0, false, 1},
        SearchCase{"TemperAtLineStart", Search::Temper, {"<Name>", "<Temper>1"}, 0, true, 1},
        SearchCase{"TemperAfterBlankIsNoValueLine", Search::Temper, {" <Temper>1", "x<Temper>2"}, 0, false, 2},
        SearchCase{"LowerCaseTemperIsNoValueLine", Search::Temper, {"<temper>1"}, 0, false, 1}),
    [](const testing::TestParamInfo<SearchCase>& info) { return info.param.name; });

// --- Extraction ---

struct TextCase {
    std::string name;
    std::string input;
    std::string expected;
};

void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

class SensorName : public testing::TestWithParam<TextCase> {};

// The four blanks are appended whatever the name holds, so even a line without the tag gives four
// blanks and not an empty string.
TEST_P(SensorName, IsTextAfterTheTagPlusFourBlanks) {
    EXPECT_EQ(ExtractSensorName(GetParam().input), GetParam().expected);
}

// Text in front of the tag is dropped, and of two names in one line the first is taken. Without a
// closing tag the name runs to the end of the line.
INSTANTIATE_TEST_SUITE_P(
    Table, SensorName,
    testing::Values(TextCase{"Plain", "<Name>Room</Name>", "Room    "},
                    TextCase{"EmptyName", "<Name></Name>", "    "},
                    TextCase{"TextInFront", "  <x><Name>Cellar</Name>", "Cellar    "},
                    TextCase{"FirstTagCounts", "<Name>A</Name><Name>B</Name>", "A    "},
                    TextCase{"NoClosingTagRunsToLineEnd", "<Name>Open end", "Open end    "},
                    TextCase{"TagAtLineEnd", "abc<Name>", "    "},
                    TextCase{"NoTag", "Room", "    "}),
    [](const testing::TestParamInfo<TextCase>& info) { return info.param.name; });

class TemperValue : public testing::TestWithParam<TextCase> {};

// The opening tag is eight bytes long, so the value starts at index 8. That fits FindTemperLine,
// which accepts the tag only at the start of a line.
TEST_P(TemperValue, IsTextFromTheNinthByteToTheNextTag) {
    EXPECT_EQ(ExtractTemperValue(GetParam().input), GetParam().expected);
}

// Blanks and a percent sign stay in the value, as in " 7.5 " and "45.3 %". A line of eight bytes
// or fewer has nothing after the tag and gives an empty value.
INSTANTIATE_TEST_SUITE_P(
    Table, TemperValue,
    testing::Values(TextCase{"Plain", "<Temper>21.5</Temper>", "21.5"},
                    TextCase{"Percent", "<Temper>45.3 %</Temper>", "45.3 %"},
                    TextCase{"EmptyValue", "<Temper></Temper>", ""},
                    TextCase{"NoClosingTagRunsToLineEnd", "<Temper> 7.5 ", " 7.5 "},
                    TextCase{"TagOnly", "<Temper>", ""},
                    TextCase{"ShorterThanTag", "<Temp", ""},
                    TextCase{"EmptyLine", "", ""}),
    [](const testing::TestParamInfo<TextCase>& info) { return info.param.name; });

// A second point stays as it is, which later makes the number conversion refuse the text;
// SecondPointWithCommaLocale follows that through a scan.
TEST(LocalizeDecimalPoint, ReplacesOnlyTheFirstPoint) {
    EXPECT_EQ(LocalizeDecimalPoint("1.5.2", ","), "1,5.2");
    EXPECT_EQ(LocalizeDecimalPoint("21", ","), "21");
    // The separator may be longer than the point it replaces: here three bytes become four. The
    // literal is split so that the 5 does not join the hex escape.
    EXPECT_EQ(LocalizeDecimalPoint("-.5", "\xd9\xab"), "-\xd9\xab" "5");
    EXPECT_EQ(LocalizeDecimalPoint("", ","), "");
}

// --- The whole scan ---

struct Shown {
    // Slots count from 1, while the readings array behind them starts at index 0.
    int slot;
    std::string name;
    std::string value;
    // Needed to compare whole vectors of shown sensors with EXPECT_EQ.
    bool operator==(const Shown&) const = default;
};

void PrintTo(const Shown& shown, std::ostream* out) {
    *out << shown.slot << " '" << shown.name << "' '" << shown.value << "'";
}

// Stands in for the real panel and keeps each sensor call in order, so a test can check slots,
// captions and their sequence together.
class RecordingPanel : public SensorPanelSink {
public:
    void ClearNames() override {
        ++clears;
        // Forgets the sensors of an earlier scan, so the list holds only those shown since the
        // last clear, while the counter runs on.
        shown.clear();
    }
    void ShowSensor(int slot, const std::string& nameCaption, const std::string& valueCaption) override {
        EXPECT_GT(clears, 0) << "names must be cleared before a sensor is shown";
        shown.push_back({slot, nameCaption, valueCaption});
    }

    int clears = 0;
    std::vector<Shown> shown;
};

constexpr float kNone = kNoReading;
using Readings = std::array<float, kSensorSlots>;
const std::string kStamp = "20050628143005";
// A text no scan produces, so finding it afterwards proves that the suffix was left alone.
const std::string kUnitBefore = "unit before the scan";

class ScanFixture {
protected:
    // No case expects 123, so a slot that holds kNone after a scan was reset by that scan and not
    // merely left unused.
    ScanFixture() { readings_.FReadings.fill(123.0f); }

    std::string Scan(const Lines& lines, std::string_view separator) {
        // The readings, the suffix and the panel are changed by the call, and they keep what was
        // done even when it throws.
        return ScanTemperDoc(Document(lines), kStamp, separator, readings_, unitSuffix_, panel_);
    }

    ReadingSet readings_;
    std::string unitSuffix_ = kUnitBefore;
    RecordingPanel panel_;
};

Lines WithHeader(Lines body) {
    body.insert(body.begin(), {"<?xml version=\"1.0\"?>", "<Unit>", "<Sensors>"});
    return body;
}

// Two sensors more than there are slots. The eighth value can be chosen, so that one without a
// slot can be made valid or invalid.
Lines NineSensors(const std::string& eighthValue) {
    Lines body;
    for (int i = 1; i <= 9; ++i) {
        body.push_back("<Name>S" + std::to_string(i) + "</Name>");
        body.push_back("<Temper>" + (i == 8 ? eighthValue : std::to_string(i) + ".5") + "</Temper>");
    }
    return WithHeader(body);
}

// What the panel gets from NineSensors, whether the eighth value is good or bad, since sensors 8
// and 9 are not shown.
std::vector<Shown> FirstSevenOfNine() {
    std::vector<Shown> shown;
    for (int i = 1; i <= 7; ++i) shown.push_back({i, "S" + std::to_string(i) + "    ", std::to_string(i) + ".5 deg"});
    return shown;
}

struct ScanCase {
    std::string name;
    Lines lines;
    std::string separator;
    std::vector<Shown> shown;
    // Slots without a sensor must hold kNone, even when the document is empty.
    Readings readings;
    // Values are logged as the text that was converted, each after a semicolon: 8.0 keeps its zero
    // and " -2.5E1 " its blanks. Sensors beyond the seventh are logged too.
    std::string logTail;  // what follows the time stamp
    // Each sensor sets the suffix anew, so the last one decides: 45 % followed by 20 leaves "
    // deg". Without a sensor it stays as it was.
    std::string unitSuffix;
};

void PrintTo(const ScanCase& c, std::ostream* out) { *out << c.name; }

// Each row runs on a new fixture, so no reading or suffix carries over from the row before.
class GoodScan : public ScanFixture, public testing::TestWithParam<ScanCase> {};

TEST_P(GoodScan, ShowsStoresAndLogs) {
    const ScanCase& c = GetParam();
    // The scan has to run first, as the checks below read the state it leaves behind.
    EXPECT_EQ(Scan(c.lines, c.separator), kStamp + c.logTail);
    EXPECT_EQ(panel_.clears, 1);
    EXPECT_EQ(panel_.shown, c.shown);
    EXPECT_EQ(readings_.FReadings, c.readings);
    EXPECT_EQ(unitSuffix_, c.unitSuffix);
}

// A percent value loses its last two characters before conversion: "45.3 %" becomes 45.3, and
// "50%" becomes 5. A name takes the next value line even across another name, so in A, B, 5 sensor
// A gets 5 and B is not shown. Under a comma locale the caption and the log carry 21,5 while the
// stored reading is 21.5.
INSTANTIATE_TEST_SUITE_P(
    Table, GoodScan,
    testing::Values(
        ScanCase{"TwoSensors",
                 {"line one", "line two", "<Sensors>", "<Name>Room</Name>", "<Temper>21.5</Temper>",
                  "<Name>Cellar</Name>", "<Temper>8.0</Temper>"},
                 ".",
                 {{1, "Room    ", "21.5 deg"}, {2, "Cellar    ", "8.0 deg"}},
                 {21.5f, 8.0f, kNone, kNone, kNone, kNone, kNone},
                 ";21.5;8.0",
                 " deg"},
        ScanCase{"EmptyDocument", {}, ".", {}, {kNone, kNone, kNone, kNone, kNone, kNone, kNone}, "", kUnitBefore},
        ScanCase{"SensorsTagOnlyInFirstTwoLines",
                 {"<Sensors>", "<Sensors>", "<Name>A</Name>", "<Temper>1</Temper>"},
                 ".",
                 {},
                 {kNone, kNone, kNone, kNone, kNone, kNone, kNone},
                 "",
                 kUnitBefore},
        ScanCase{"NameBeforeSensorsSkipped",
                 {"h1", "h2", "<Name>Early</Name>", "<Temper>1</Temper>", "<Sensors>", "<Name>Late</Name>",
                  "<Temper>2</Temper>"},
                 ".",
                 {{1, "Late    ", "2 deg"}},
                 {2.0f, kNone, kNone, kNone, kNone, kNone, kNone},
                 ";2",
                 " deg"},
        ScanCase{"OnlyExactValueLinesCount",
                 WithHeader({"<Name>A</Name>", " <Temper>1</Temper>", "<temper>2</temper>", "<Temper>3</Temper>"}),
                 ".",
                 {{1, "A    ", "3 deg"}},
                 {3.0f, kNone, kNone, kNone, kNone, kNone, kNone},
                 ";3",
                 " deg"},
        ScanCase{"LowerCaseNameIsNoName",
                 WithHeader({"<name>x</name>", "<Temper>1</Temper>", "<Name>B</Name>", "<Temper>2</Temper>"}),
                 ".",
                 {{1, "B    ", "2 deg"}},
                 {2.0f, kNone, kNone, kNone, kNone, kNone, kNone},
                 ";2",
                 " deg"},
        ScanCase{"NameWithoutValueTakesTheNextOne",
                 WithHeader({"<Name>A</Name>", "<Name>B</Name>", "<Temper>5</Temper>"}),
                 ".",
                 {{1, "A    ", "5 deg"}},
                 {5.0f, kNone, kNone, kNone, kNone, kNone, kNone},
                 ";5",
                 " deg"},
        ScanCase{"EmptyNameIsFourBlanks",
                 WithHeader({"<Name></Name>", "<Temper>1</Temper>"}),
                 ".",
                 {{1, "    ", "1 deg"}},
                 {1.0f, kNone, kNone, kNone, kNone, kNone, kNone},
                 ";1",
                 " deg"},
        ScanCase{"PercentWithBlank",
                 WithHeader({"<Name>Humidity</Name>", "<Temper>45.3 %</Temper>"}),
                 ".",
                 {{1, "Humidity    ", "45.3 %"}},
                 {45.3f, kNone, kNone, kNone, kNone, kNone, kNone},
                 ";45.3",
                 " %"},
        ScanCase{"PercentWithoutBlankLosesADigit",
                 WithHeader({"<Name>H</Name>", "<Temper>50%</Temper>"}),
                 ".",
                 {{1, "H    ", "5 %"}},
                 {5.0f, kNone, kNone, kNone, kNone, kNone, kNone},
                 ";5",
                 " %"},
        ScanCase{"LastSensorSetsTheUnit",
                 WithHeader({"<Name>H</Name>", "<Temper>45 %</Temper>", "<Name>T</Name>", "<Temper>20</Temper>"}),
                 ".",
                 {{1, "H    ", "45 %"}, {2, "T    ", "20 deg"}},
                 {45.0f, 20.0f, kNone, kNone, kNone, kNone, kNone},
                 ";45;20",
                 " deg"},
        ScanCase{"NineSensorsFillSevenSlotsAndLogNine",
                 NineSensors("8.5"),
                 ".",
                 FirstSevenOfNine(),
                 {1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f, 7.5f},
                 ";1.5;2.5;3.5;4.5;5.5;6.5;7.5;8.5;9.5",
                 " deg"},
        ScanCase{"CommaLocale",
                 WithHeader({"<Name>Room</Name>", "<Temper>21.5</Temper>"}),
                 ",",
                 {{1, "Room    ", "21,5 deg"}},
                 {21.5f, kNone, kNone, kNone, kNone, kNone, kNone},
                 ";21,5",
                 " deg"},
        ScanCase{"NoClosingTags",
                 WithHeader({"<Name>Open", "<Temper>7.5"}),
                 ".",
                 {{1, "Open    ", "7.5 deg"}},
                 {7.5f, kNone, kNone, kNone, kNone, kNone, kNone},
                 ";7.5",
                 " deg"},
        ScanCase{"ValueWithBlanksAndExponent",
                 WithHeader({"<Name>X</Name>", "<Temper> -2.5E1 </Temper>"}),
                 ".",
                 {{1, "X    ", " -2.5E1  deg"}},
                 {-25.0f, kNone, kNone, kNone, kNone, kNone, kNone},
                 "; -2.5E1 ",
                 " deg"}),
    [](const testing::TestParamInfo<ScanCase>& info) { return info.param.name; });

// Has no log text, because a scan that throws returns none.
struct FailedScanCase {
    std::string name;
    Lines lines;
    std::string separator;
    std::vector<Shown> shown;
    Readings readings;
    std::string message;
};

void PrintTo(const FailedScanCase& c, std::ostream* out) { *out << c.name; }

class FailedScan : public ScanFixture, public testing::TestWithParam<FailedScanCase> {};

TEST_P(FailedScan, StopsWithTheErrorKeepingWhatWasDone) {
    const FailedScanCase& c = GetParam();
    try {
        Scan(c.lines, c.separator);
        FAIL() << "the scan did not fail";
    } catch (const Exception& error) {
        EXPECT_EQ(error.what(), c.message);
    }
    EXPECT_EQ(panel_.shown, c.shown);
    EXPECT_EQ(readings_.FReadings, c.readings);
}

// A sensor is shown before its value is converted, so the failing one appears in the captions
// while its slot still holds kNone. "%" alone shrinks to an empty text, which no conversion
// accepts. An overflow ends the scan at once, and sensor B after it is not shown. The bad eighth
// value has no slot but is converted all the same, so it fails too, after seven stored readings.
INSTANTIATE_TEST_SUITE_P(
    Table, FailedScan,
    testing::Values(
        FailedScanCase{"PercentAlone",
                       WithHeader({"<Name>A</Name>", "<Temper>%</Temper>"}),
                       ".",
                       {{1, "A    ", " %"}},
                       {kNone, kNone, kNone, kNone, kNone, kNone, kNone},
                       "'' is not a valid floating point value"},
        FailedScanCase{"InvalidEighthValue",
                       NineSensors("bad"),
                       ".",
                       FirstSevenOfNine(),
                       {1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f, 7.5f},
                       "'bad' is not a valid floating point value"},
        FailedScanCase{"BeyondSingleInFirstSlot",
                       WithHeader({"<Name>Big</Name>", "<Temper>1E39</Temper>", "<Name>B</Name>", "<Temper>2</Temper>"}),
                       ".",
                       {{1, "Big    ", "1E39 deg"}},
                       {kNone, kNone, kNone, kNone, kNone, kNone, kNone},
                       "Floating point overflow"},
        FailedScanCase{"LastNameWithoutValueLine",
                       WithHeader({"<Name>A</Name>", "<Temper>1</Temper>", "<Name>B</Name>"}),
                       ".",
                       {{1, "A    ", "1 deg"}, {2, "B    ", " deg"}},
                       {1.0f, kNone, kNone, kNone, kNone, kNone, kNone},
                       "'' is not a valid floating point value"},
        FailedScanCase{"SecondPointWithCommaLocale",
                       WithHeader({"<Name>A</Name>", "<Temper>1.5.2</Temper>"}),
                       ",",
                       {{1, "A    ", "1,5.2 deg"}},
                       {kNone, kNone, kNone, kNone, kNone, kNone, kNone},
                       "'1,5.2' is not a valid floating point value"},
        FailedScanCase{"CommaWithPointLocale",
                       WithHeader({"<Name>A</Name>", "<Temper>21,5</Temper>"}),
                       ".",
                       {{1, "A    ", "21,5 deg"}},
                       {kNone, kNone, kNone, kNone, kNone, kNone, kNone},
                       "'21,5' is not a valid floating point value"}),
    [](const testing::TestParamInfo<FailedScanCase>& info) { return info.param.name; });

class ScanTemperDocTest : public ScanFixture, public testing::Test {};

TEST_F(ScanTemperDocTest, CursorEndsAtTheLineCount) {
    Scan(WithHeader({"<Name>A</Name>", "<Temper>1</Temper>"}), ".");
    // Three header lines and two body lines make five. The search for a further name finds nothing
    // and leaves the cursor at the count.
    EXPECT_EQ(readings_.FScanLine, 5);
}

TEST_F(ScanTemperDocTest, FewerSensorsThanBeforeLeaveTheOtherValueCaptionsAlone) {
    const Lines three = WithHeader(
        {"<Name>A</Name>", "<Temper>1</Temper>", "<Name>B</Name>", "<Temper>2</Temper>", "<Name>C</Name>",
         "<Temper>3</Temper>"});
    Scan(three, ".");
    ASSERT_EQ(panel_.shown.size(), 3u);
    // The reading is asked for by slot number, so 3 is the third sensor.
    EXPECT_EQ(readings_.Reading(3), 3.0f);
    // Leaves out the two lines of sensor C and scans again with the same readings and panel.
    Scan(Lines(three.begin(), three.end() - 2), ".");
    EXPECT_EQ(panel_.clears, 2);
    // No call for slot 3 reaches the panel in the second scan, so nothing overwrites the value
    // caption there.
    EXPECT_EQ(panel_.shown, (std::vector<Shown>{{1, "A    ", "1 deg"}, {2, "B    ", "2 deg"}}));
    // The stored reading does not outlive the scan that set it: slot 3 goes from 3.0 back to
    // kNone.
    EXPECT_EQ(readings_.Reading(3), kNone);
}

struct StampCase {
    std::string name;
    LocalDateTime now;
    std::string expected;
};

void PrintTo(const StampCase& c, std::ostream* out) { *out << c.name; }

class TimeStamp : public testing::TestWithParam<StampCase> {};

TEST_P(TimeStamp, IsFourteenPaddedDigits) { EXPECT_EQ(MakeTimeStamp(GetParam().now), GetParam().expected); }

// Four digits for the year and two for each of the five other fields make fourteen. Padding keeps
// every field in its place, so the year 987 reads 0987 and midnight ends in six zeros.
INSTANTIATE_TEST_SUITE_P(
    Table, TimeStamp,
    testing::Values(StampCase{"Afternoon", {2005, 6, 28, 14, 30, 5}, "20050628143005"},
                    StampCase{"ShortYearAndMonth", {987, 3, 1, 0, 0, 0}, "09870301000000"},
                    StampCase{"EndOfYear", {2024, 12, 31, 23, 59, 59}, "20241231235959"}),
    [](const testing::TestParamInfo<StampCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kx70
