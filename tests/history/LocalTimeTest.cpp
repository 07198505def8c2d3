#include "collector/history/LocalTime.h"

#include <gtest/gtest.h>

#include <cmath>

#include "collector/history/LogLine.h"
#include "HistoryTestFolder.h"

namespace kx70 {
namespace {

LocalStamp Stamp(const char* text) { return *ParseLocalStamp(text); }

TEST(LocalTimeTest, StampsAreCheckedAsDates) {
    for (const char* bad : {"2026022912000", "20260229120000", "20261301120000", "20261231240000", "20261231236000",
                            "2026123123595x", "19691231235959"})
        EXPECT_FALSE(ParseLocalStamp(bad)) << bad;
    EXPECT_TRUE(ParseLocalStamp("20280229235959"));
}

TEST(LocalTimeTest, ZoneRulesGiveTheMoment) {
    test::ZoneForTest zone("Europe/Berlin");
    LocalTimeReader reader;
    EXPECT_EQ(reader.UnixSeconds(Stamp("20270115120000")), 1800010800);  // CET, UTC+1
    EXPECT_EQ(reader.UnixSeconds(Stamp("20270715120001")), 1815645601);  // CEST, UTC+2
}

TEST(LocalTimeTest, TheRepeatedHourIsTakenInFileOrder) {
    test::ZoneForTest zone("Europe/Berlin");
    // 31 October 2027: clocks go from 03:00 CEST back to 02:00 CET at 01:00 UTC.
    const std::int64_t firstPass = 1824940800;  // 02:00:00 CEST
    LocalTimeReader reader;
    EXPECT_EQ(reader.UnixSeconds(Stamp("20271031015959")), firstPass - 1);
    EXPECT_EQ(reader.UnixSeconds(Stamp("20271031020000")), firstPass);
    EXPECT_EQ(reader.UnixSeconds(Stamp("20271031023000")), firstPass + 1800);
    EXPECT_EQ(reader.UnixSeconds(Stamp("20271031025959")), firstPass + 3599);
    EXPECT_EQ(reader.UnixSeconds(Stamp("20271031020000")), firstPass + 3600);  // the second pass
    EXPECT_EQ(reader.UnixSeconds(Stamp("20271031023000")), firstPass + 5400);
    EXPECT_EQ(reader.UnixSeconds(Stamp("20271031030000")), firstPass + 7200);
}

TEST(LocalTimeTest, AMinuteTheClocksSkippedStillReads) {
    test::ZoneForTest zone("Europe/Berlin");
    LocalTimeReader reader;
    // 28 March 2027: 02:00 CET becomes 03:00 CEST; 02:30 does not exist.
    const std::int64_t before = reader.UnixSeconds(Stamp("20270328015959"));
    const std::int64_t skipped = reader.UnixSeconds(Stamp("20270328023000"));
    const std::int64_t after = reader.UnixSeconds(Stamp("20270328030000"));
    EXPECT_EQ(after, before + 1);
    EXPECT_GT(skipped, before);
}

// A log written every five minutes for a year, its stamps as the logs write them, read back:
// each stamp gives the moment it was written at, in zones whose clocks change at midnight
// (Havana, Santiago), by half an hour (Lord Howe), or never (Kathmandu).
TEST(LocalTimeTest, AYearOfStampsInFileOrderGivesBackEveryMoment) {
    for (const char* name : {"Europe/Berlin", "America/Havana", "America/Santiago", "Australia/Lord_Howe", "Asia/Kathmandu"}) {
        test::ZoneForTest zone(name);
        LocalTimeReader reader;
        const std::int64_t start = 1798761600;  // 1 January 2027, 00:00 UTC
        int wrong = 0;
        for (std::int64_t at = start; at < start + 365 * 86400 && wrong < 3; at += 300) {
            const std::int64_t read = reader.UnixSeconds(Stamp(test::StampOf(at).c_str()));
            if (read != at) {
                ADD_FAILURE() << name << ": the stamp written at " << at << " reads as " << read;
                ++wrong;
            }
        }
    }
}

TEST(LocalTimeTest, LogLinesGiveTheirValuesInColumns) {
    struct Case {
        const char* line;
        bool valid;
        std::vector<float> values;  // NaN written as 1e30 here
    };
    const std::vector<Case> cases{
        {"20270101000000;21.5;45", true, {21.5f, 45}},
        {"20270101000000;21,5;-3.25", true, {21.5f, -3.25f}},
        {"20270101000000;abc;;7", true, {1e30f, 1e30f, 7}},
        {"20270101000000", true, {}},
        {"20270101000000x;1", false, {}},
        {"2027010100000;1", false, {}},
    };
    for (const Case& c : cases) {
        LocalStamp stamp;
        std::vector<float> values;
        ASSERT_EQ(ReadLogLine(c.line, stamp, values), c.valid) << c.line;
        if (!c.valid) continue;
        ASSERT_EQ(values.size(), c.values.size()) << c.line;
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (c.values[i] == 1e30f)
                EXPECT_TRUE(std::isnan(values[i])) << c.line;
            else
                EXPECT_EQ(values[i], c.values[i]) << c.line;
        }
    }
    EXPECT_EQ(LoggedValues("20270101000000;21,5;x"), "21,5;x");
}

}  // namespace
}  // namespace kx70
