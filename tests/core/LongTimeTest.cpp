/*
 * Formats clock times under several locale settings and compares the whole text. Small builders
 * make the settings, each table row pairs one with a time, and a single test body runs all rows.
 */
#include "core/LongTime.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace kx70 {
namespace {

// Sets the leading zero only, so the 24-hour rows also rest on the LocaleSettings defaults for
// clock and separator.
LocaleSettings TwentyFourHours(bool leadingZero) {
    LocaleSettings locale;
    locale.hourLeadingZero = leadingZero;
    return locale;
}

LocaleSettings TwelveHours(bool leadingZero) {
    LocaleSettings locale;
    locale.twelveHourClock = true;
    locale.hourLeadingZero = leadingZero;
    return locale;
}

LocaleSettings DottedWithOwnDayTexts() {
    LocaleSettings locale = TwelveHours(false);
    locale.timeSeparator = ".";
    locale.amText = "vorm.";
    locale.pmText = "nachm.";
    return locale;
}

struct TimeCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits or underscores.
    std::string name;
    LocaleSettings locale;
    int hour, minute, second;
    std::string expected;
};

void PrintTo(const TimeCase& c, std::ostream* out) { *out << c.name; }

class LongTime : public testing::TestWithParam<TimeCase> {};

TEST_P(LongTime, FollowsTheLocale) {
    const TimeCase& c = GetParam();
    EXPECT_EQ(FormatLongTime(c.locale, c.hour, c.minute, c.second), c.expected);
}

// The twelve-hour rows sit at the turns: hour 0 reads 12 AM, hour 12 reads 12 PM. The leading zero
// setting touches the hour alone, as in 7:00:00.
INSTANTIATE_TEST_SUITE_P(
    Table, LongTime,
    testing::Values(TimeCase{"Afternoon24", TwentyFourHours(true), 14, 5, 9, "14:05:09"},
                    TimeCase{"Morning24WithLeadingZero", TwentyFourHours(true), 7, 0, 0, "07:00:00"},
                    TimeCase{"Morning24WithoutLeadingZero", TwentyFourHours(false), 7, 0, 0, "7:00:00"},
                    TimeCase{"Midnight24", TwentyFourHours(true), 0, 0, 0, "00:00:00"},
                    TimeCase{"Afternoon12", TwelveHours(false), 14, 5, 9, "2:05:09 PM"},
                    TimeCase{"Afternoon12WithLeadingZero", TwelveHours(true), 14, 5, 9, "02:05:09 PM"},
                    TimeCase{"Midnight12", TwelveHours(false), 0, 0, 1, "12:00:01 AM"},
                    TimeCase{"Noon12", TwelveHours(false), 12, 30, 0, "12:30:00 PM"},
                    TimeCase{"LastMorningMinute12", TwelveHours(false), 11, 59, 59, "11:59:59 AM"},
                    TimeCase{"LocaleSeparatorAndTexts", DottedWithOwnDayTexts(), 23, 4, 5, "11.04.05 nachm."}),
    [](const testing::TestParamInfo<TimeCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kx70
