/*
 * Checks the simulated unit's readings and the document made from them, with fixed moments in
 * place of the clock, so every run sees the same values. The helpers turn value texts back into
 * numbers and a document back into lines, and carry expectations of their own, so a malformed text
 * fails the test that called them. The limits in the drift, swing and chart tests follow from the
 * sensor profiles' means, swings and periods and from the noise; a change to those may need new
 * limits here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/SensorReadings.h"

namespace kx70::unit {
namespace {

constexpr double kSomeMoment = 1718000000.0;  // mid-June 2024

// The value text without a percent sign, as a number.
double Number(const std::string& value) {
    std::string digits = value.ends_with(" %") ? value.substr(0, value.size() - 2) : value;
    double number = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // from_chars stops at the first character it can't use, so the end test is what refuses
    // trailing text such as "21.5x".
    EXPECT_TRUE(ec == std::errc() && end == digits.data() + digits.size()) << value;
    return number;
}

// '-'? digits '.' digit, then " %" when percent.
bool IsOneDecimal(std::string_view text, bool percent) {
    // The sign must be there exactly when percent is set; a stray one fails as much as a lacking
    // one.
    if (percent != text.ends_with(" %")) return false;
    if (percent) text.remove_suffix(2);
    if (text.starts_with('-')) text.remove_prefix(1);
    auto point = text.find('.');
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    // In "21.5" the point is at 2 and 2 + 2 is the size, so exactly one digit follows. The minus
    // is gone by now, so "-.5" fails on point > 0.
    return point != std::string_view::npos && point > 0 && point + 2 == text.size() &&
           std::all_of(text.begin(), text.begin() + point, isDigit) && isDigit(text.back());
}

std::vector<std::string> Lines(const std::string& document) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    for (std::size_t end; (end = document.find("\r\n", begin)) != std::string::npos; begin = end + 2)
        lines.push_back(document.substr(begin, end - begin));
    // Text after the last CR LF is not in the list but shows up here: "a\r\nb" leaves begin at 3
    // and the size is 4.
    EXPECT_EQ(begin, document.size()) << "the document ends with CR LF";
    return lines;
}

struct OneDecimalCase {
    double value;
    std::string text;
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside the struct; it
// makes a failing case print its number instead of raw bytes.
void PrintTo(const OneDecimalCase& c, std::ostream* out) { *out << c.value; }

class OneDecimalText : public testing::TestWithParam<OneDecimalCase> {};

TEST_P(OneDecimalText, UsesAPointAndOneDecimal) { EXPECT_EQ(OneDecimal(GetParam().value), GetParam().text); }

// 59.96 carries into the whole part, and -0.04 rounds to a negative zero that must lose its sign.
INSTANTIATE_TEST_SUITE_P(Cases, OneDecimalText,
                         testing::Values(OneDecimalCase{21.5, "21.5"}, OneDecimalCase{8.0, "8.0"},
                                         OneDecimalCase{21.54, "21.5"}, OneDecimalCase{21.56, "21.6"},
                                         OneDecimalCase{59.96, "60.0"}, OneDecimalCase{-18.26, "-18.3"},
                                         OneDecimalCase{-0.04, "0.0"}, OneDecimalCase{0.04, "0.0"}));

TEST(SensorReadings, NamesFollowTheSensorCount) {
    const std::vector<std::string> names{"Room", "Cellar", "Outside", "Attic", "Garage",
                                         "Greenhouse", "Freezer", "Loft", "Shed"};
    for (int count = 1; count <= 9; ++count) {
        auto readings = SensorReadingsAt(kSomeMoment, count, false);
        // Stops the test before the loop below could index past a short list.
        ASSERT_EQ(readings.size(), static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) EXPECT_EQ(readings[i].name, names[i]);
    }
}

TEST(SensorReadings, PercentMakesTheLastSensorAHumiditySensor) {
    auto readings = SensorReadingsAt(kSomeMoment, 3, true);
    ASSERT_EQ(readings.size(), 3u);
    EXPECT_EQ(readings[2].name, "Humidity");
    EXPECT_TRUE(IsOneDecimal(readings[2].value, true)) << readings[2].value;
    EXPECT_TRUE(IsOneDecimal(readings[0].value, false)) << readings[0].value;
}

// With one sensor and no percent the only reading is Room, whose text is a bare number that
// from_chars reads whole.
double RoomValueAt(double moment, int swing) {
    const std::string text = SensorReadingsAt(moment, 1, false, swing)[0].value;
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

TEST(SensorReadings, SwingWidensTheMovesAroundTheMean) {
    // Room swings 1.5 around 21.5 over 240 s; five times the swing moves it five times as far.
    double widest = 0;
    double widestScaled = 0;
    // 240 moments one second apart cover one full period, so both peaks are met wherever the curve
    // starts.
    for (int second = 0; second < 240; ++second) {
        widest = std::max(widest, std::abs(RoomValueAt(kSomeMoment + second, 1) - 21.5));
        widestScaled = std::max(widestScaled, std::abs(RoomValueAt(kSomeMoment + second, 5) - 21.5));
    }
    // Noise adds at most 0.15 and rounding 0.05, which leaves 0.1 of the tolerance to spare. Noise
    // isn't multiplied by the swing, so the same tolerance fits both.
    EXPECT_NEAR(widest, 1.5, 0.3);
    EXPECT_NEAR(widestScaled, 7.5, 0.3);
}

TEST(SensorReadings, SameMomentSameValues) {
    auto first = SensorReadingsAt(kSomeMoment, 9, true);
    auto again = SensorReadingsAt(kSomeMoment, 9, true);
    for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i].value, again[i].value);
}

// Two units on other addresses or ports draw curves of their own; the same unit, the same.
TEST(SensorReadings, EachUnitHasItsOwnCurves) {
    const std::uint32_t a = UnitSeed("127.0.0.70", 80), b = UnitSeed("127.0.0.71", 80), c = UnitSeed("127.0.0.70", 8080);
    EXPECT_EQ(a, UnitSeed("127.0.0.70", 80));
    // One differs from the first unit in the address only, the other in the port only.
    for (const std::uint32_t other : {b, c}) {
        int differing = 0;
        for (double t = kSomeMoment; t < kSomeMoment + 600; t += 10) {
            // Both units get the same noise, which depends on second and sensor alone, so
            // differences come from the shifted phase and mean.
            const auto mine = SensorReadingsAt(t, 4, true, 1, a), theirs = SensorReadingsAt(t, 4, true, 1, other);
            for (std::size_t i = 0; i < mine.size(); ++i) differing += mine[i].value != theirs[i].value ? 1 : 0;
        }
        // 60 moments of 4 sensors make 240 pairs; some may agree by chance where curves cross,
        // hence not all are asked for.
        EXPECT_GT(differing, 200) << "of 240 readings";
    }
}

// Over a whole day, for units of every seed: one decimal, and within what the chart shows.
TEST(SensorReadings, ValuesHaveOneDecimalAndStayOnTheChart) {
    for (double t = kSomeMoment; t < kSomeMoment + 86400; t += 7.3) {
        for (const auto& reading : SensorReadingsAt(t, 9, true, 1, static_cast<std::uint32_t>(t * 977))) {
            // An assertion that ends the test, since the loops pass about 100,000 readings and one
            // bad range would flood the output.
            ASSERT_TRUE(IsOneDecimal(reading.value, reading.name == "Humidity")) << reading.value;
            double value = Number(reading.value);
            // Freezer can reach -18 - 1.5 - 0.15 = -19.65, and Humidity 50 + 0.3 + 8 + 0.15 =
            // 58.45, so both bounds hold with little room.
            ASSERT_GE(value, -20.0) << reading.name;
            ASSERT_LE(value, 60.0) << reading.name;
        }
    }
}

// A two-second read interval sees small steps, while over ten minutes every trace moves.
TEST(SensorReadings, DriftSmoothlyOverMinutes) {
    constexpr int kSensors = 9;
    std::vector<double> lowest(kSensors, 1e9), highest(kSensors, -1e9);
    auto previous = SensorReadingsAt(kSomeMoment, kSensors, false);
    for (double t = kSomeMoment + 2; t <= kSomeMoment + 600; t += 2) {
        auto now = SensorReadingsAt(t, kSensors, false);
        for (int i = 0; i < kSensors; ++i) {
            double value = Number(now[i].value);
            // The steepest curve, Greenhouse, moves at most about 0.44 in 2 s; noise can add 0.3
            // and rounding 0.1, together 0.84.
            EXPECT_LT(std::abs(value - Number(previous[i].value)), 1.0) << now[i].name << " at " << t;
            lowest[i] = std::min(lowest[i], value);
            highest[i] = std::max(highest[i], value);
        }
        previous = now;
    }
    // 600 s hold a full turn of even the longest period, 330 s, and the smallest swing, 1.0, then
    // spans about 2.
    for (int i = 0; i < kSensors; ++i) EXPECT_GT(highest[i] - lowest[i], 1.0) << previous[i].name;
}

TEST(TemperDocument, TwoLinesThenSensorsThenOneNameAndOneValueLinePerSensor) {
    std::vector<SensorReading> readings{{"Room", "21.5"}, {"Humidity", "45.3 %"}};
    auto lines = Lines(TemperDocument(readings));
    // The lines stand without their CR LF, which Lines has cut off and checked.
    const std::vector<std::string> expected{"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>",
                                            "<Temper_xml>",
                                            "<Sensors>",
                                            "<Name>Room</Name>",
                                            "<Temper>21.5</Temper>",
                                            "<Name>Humidity</Name>",
                                            "<Temper>45.3 %</Temper>",
                                            "</Sensors>",
                                            "</Temper_xml>"};
    EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace kx70::unit
