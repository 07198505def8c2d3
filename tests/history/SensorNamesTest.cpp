/*
 * Checks the text form of sensor name changes from a single line up to a whole file, then the
 * lookup by time. A line holds the start second, then tab-separated pairs with the name second,
 * while the initialisers here put the name first.
 */
#include "collector/history/SensorNames.h"

#include <gtest/gtest.h>

namespace kx70 {
namespace {

TEST(SensorNamesTest, LinesReadBackAsWritten) {
    // No columns and one column of empty strings must stay distinct after the round trip.
    const std::vector<SensorNamesChange> changes{
        {1767225600, {{"Room", "deg"}, {"Humidity", "%"}}},
        {0, {}},
        {-5, {{"", ""}}},
        {42, {{"a\tb\\c\r\nd", "deg"}, {"<img src=x onerror=\"alert(1)\">", "%"}}},
    };
    for (const SensorNamesChange& change : changes) {
        const std::string line = SensorNamesLine(change);
        // A raw line break inside a name would split its record when the file is read by lines.
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
        EXPECT_EQ(ParseSensorNamesLine(line), change) << line;
    }
}

TEST(SensorNamesTest, LinesThatAreNoneAreRefused) {
    for (const char* line : {"", "abc", "12x\tdeg\tRoom", "12\tdeg", "12\tdeg\tRo\\qm", "12\tdeg\tRoom\\", "\tdeg\tRoom"})
        EXPECT_FALSE(ParseSensorNamesLine(line)) << line;
}

TEST(SensorNamesTest, FileSkipsBrokenLinesAndAnUnfinishedLast) {
    // The entry at 300 is well formed but lacks its line feed, so it is dropped; CRLF endings are
    // accepted.
    const std::string bytes = "100\tdeg\tA\r\ngarbage\r\n200\tdeg\tB\n300\tdeg\tC";
    const std::vector<SensorNamesChange> changes = ParseSensorNamesFile(bytes);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].columns[0].name, "A");
    EXPECT_EQ(changes[1].columns[0].name, "B");
}

TEST(SensorNamesTest, AFileGrownLongKeepsItsNewestChanges) {
    std::string bytes;
    for (int i = 0; i < 1000; ++i) bytes += std::to_string(i) + "\tdeg\tS" + std::to_string(i) + "\n";
    const std::vector<SensorNamesChange> changes = ParseSensorNamesFile(bytes, 10);
    ASSERT_EQ(changes.size(), 10u);
    // With a cap of 10, entries 990 to 999 remain, oldest first.
    EXPECT_EQ(changes.front().fromUnixSeconds, 990);
    EXPECT_EQ(changes.back().fromUnixSeconds, 999);
}

TEST(SensorNamesTest, NamesAtTakesTheChangeInEffect) {
    const std::vector<SensorNamesChange> changes{{100, {{"A", "deg"}}}, {200, {{"B", "deg"}}}};
    EXPECT_EQ(NamesAt(changes, 50)->columns[0].name, "A");  // before any names were kept
    EXPECT_EQ(NamesAt(changes, 199)->columns[0].name, "A");
    // A change applies from its own second: 199 still gives A, 200 gives B.
    EXPECT_EQ(NamesAt(changes, 200)->columns[0].name, "B");
    EXPECT_EQ(NamesAt({}, 200), nullptr);
}

}  // namespace
}  // namespace kx70
