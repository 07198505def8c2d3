#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/SensorReadings.h"

namespace kx70::unit {
namespace {

constexpr double kSomeMoment = 1718000000.0;  // mid-June 2024
const std::uint64_t kDefaultUnit = CurveSeed("127.0.0.70", 80);

// The value text without a percent sign, as a number.
double Number(const std::string& value) {
    std::string digits = value.ends_with(" %") ? value.substr(0, value.size() - 2) : value;
    double number = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    EXPECT_TRUE(ec == std::errc() && end == digits.data() + digits.size()) << value;
    return number;
}

// '-'? digits '.' digit, then " %" when percent.
bool IsOneDecimal(std::string_view text, bool percent) {
    if (percent != text.ends_with(" %")) return false;
    if (percent) text.remove_suffix(2);
    if (text.starts_with('-')) text.remove_prefix(1);
    auto point = text.find('.');
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    return point != std::string_view::npos && point > 0 && point + 2 == text.size() &&
           std::all_of(text.begin(), text.begin() + point, isDigit) && isDigit(text.back());
}

std::vector<std::string> Lines(const std::string& document) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    for (std::size_t end; (end = document.find("\r\n", begin)) != std::string::npos; begin = end + 2)
        lines.push_back(document.substr(begin, end - begin));
    EXPECT_EQ(begin, document.size()) << "the document ends with CR LF";
    return lines;
}

struct OneDecimalCase {
    double value;
    std::string text;
};

void PrintTo(const OneDecimalCase& c, std::ostream* out) { *out << c.value; }

class OneDecimalText : public testing::TestWithParam<OneDecimalCase> {};

TEST_P(OneDecimalText, UsesAPointAndOneDecimal) { EXPECT_EQ(OneDecimal(GetParam().value), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(Cases, OneDecimalText,
                         testing::Values(OneDecimalCase{21.5, "21.5"}, OneDecimalCase{8.0, "8.0"},
                                         OneDecimalCase{21.54, "21.5"}, OneDecimalCase{21.56, "21.6"},
                                         OneDecimalCase{59.96, "60.0"}, OneDecimalCase{-18.26, "-18.3"},
                                         OneDecimalCase{-0.04, "0.0"}, OneDecimalCase{0.04, "0.0"}));

TEST(SensorReadings, NamesFollowTheSensorCount) {
    const std::vector<std::string> names{"Room", "Cellar", "Outside", "Attic", "Garage",
                                         "Greenhouse", "Freezer", "Loft", "Shed"};
    for (int count = 1; count <= 9; ++count) {
        auto readings = SensorReadingsAt(kSomeMoment, count, false, 1, kDefaultUnit);
        ASSERT_EQ(readings.size(), static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) EXPECT_EQ(readings[i].name, names[i]);
    }
}

TEST(SensorReadings, PercentMakesTheLastSensorAHumiditySensor) {
    auto readings = SensorReadingsAt(kSomeMoment, 3, true, 1, kDefaultUnit);
    ASSERT_EQ(readings.size(), 3u);
    EXPECT_EQ(readings[2].name, "Humidity");
    EXPECT_TRUE(IsOneDecimal(readings[2].value, true)) << readings[2].value;
    EXPECT_TRUE(IsOneDecimal(readings[0].value, false)) << readings[0].value;
}

// Units as demos and tests start them: the curves come from the address and the port.
struct UnitPlace {
    std::string address;
    int port;
};

void PrintTo(const UnitPlace& place, std::ostream* out) { *out << place.address << " port " << place.port; }

const UnitPlace kPlaces[] = {{"127.0.0.70", 80}, {"127.0.0.71", 8080}, {"127.0.0.71", 8081},
                             {"127.0.0.72", 8080}, {"::1", 80}};

class SensorCurves : public testing::TestWithParam<UnitPlace> {
protected:
    std::uint64_t Seed() const { return CurveSeed(GetParam().address, GetParam().port); }
    double RoomValueAt(double moment, int swing) const {
        return Number(SensorReadingsAt(moment, 1, false, swing, Seed())[0].value);
    }
};

TEST_P(SensorCurves, SwingWidensTheMovesAroundTheMean) {
    // Room swings 1.5 around 21.5 over 240 to 300 s; five times the swing moves it five times as far.
    double widest = 0;
    double widestScaled = 0;
    for (int second = 0; second < 300; ++second) {
        widest = std::max(widest, std::abs(RoomValueAt(kSomeMoment + second, 1) - 21.5));
        widestScaled = std::max(widestScaled, std::abs(RoomValueAt(kSomeMoment + second, 5) - 21.5));
    }
    EXPECT_NEAR(widest, 1.5, 0.3);
    EXPECT_NEAR(widestScaled, 7.5, 0.3);
}

TEST_P(SensorCurves, SameMomentSameValues) {
    auto first = SensorReadingsAt(kSomeMoment, 9, true, 1, Seed());
    auto again = SensorReadingsAt(kSomeMoment, 9, true, 1, CurveSeed(GetParam().address, GetParam().port));
    for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i].value, again[i].value);
}

// Over a whole day: one decimal, and within what the chart shows.
TEST_P(SensorCurves, ValuesHaveOneDecimalAndStayOnTheChart) {
    for (double t = kSomeMoment; t < kSomeMoment + 86400; t += 7.3) {
        for (const auto& reading : SensorReadingsAt(t, 9, true, 1, Seed())) {
            ASSERT_TRUE(IsOneDecimal(reading.value, reading.name == "Humidity")) << reading.value;
            double value = Number(reading.value);
            ASSERT_GE(value, -20.0) << reading.name;
            ASSERT_LE(value, 60.0) << reading.name;
        }
    }
}

// A two-second read interval sees small steps, while over ten minutes every trace moves.
TEST_P(SensorCurves, DriftSmoothlyOverMinutes) {
    constexpr int kSensors = 9;
    std::vector<double> lowest(kSensors, 1e9), highest(kSensors, -1e9);
    auto previous = SensorReadingsAt(kSomeMoment, kSensors, false, 1, Seed());
    for (double t = kSomeMoment + 2; t <= kSomeMoment + 600; t += 2) {
        auto now = SensorReadingsAt(t, kSensors, false, 1, Seed());
        for (int i = 0; i < kSensors; ++i) {
            double value = Number(now[i].value);
            EXPECT_LT(std::abs(value - Number(previous[i].value)), 1.0) << now[i].name << " at " << t;
            lowest[i] = std::min(lowest[i], value);
            highest[i] = std::max(highest[i], value);
        }
        previous = now;
    }
    for (int i = 0; i < kSensors; ++i) EXPECT_GT(highest[i] - lowest[i], 1.0) << previous[i].name;
}

INSTANTIATE_TEST_SUITE_P(Units, SensorCurves, testing::ValuesIn(kPlaces));

// Each unit of the table draws curves of its own: over ten minutes of 2 s reads, most values
// of two units part by more than their noise, and each sensor's at some moment.
TEST(SensorCurves, DifferFromUnitToUnit) {
    constexpr int kSensors = 5;
    for (std::size_t one = 0; one < std::size(kPlaces); ++one) {
        for (std::size_t other = one + 1; other < std::size(kPlaces); ++other) {
            const std::uint64_t seeds[] = {CurveSeed(kPlaces[one].address, kPlaces[one].port),
                                           CurveSeed(kPlaces[other].address, kPlaces[other].port)};
            std::vector<int> differing(kSensors, 0);
            int values = 0;
            for (double t = kSomeMoment; t < kSomeMoment + 600; t += 2) {
                auto first = SensorReadingsAt(t, kSensors, true, 1, seeds[0]);
                auto second = SensorReadingsAt(t, kSensors, true, 1, seeds[1]);
                for (int i = 0; i < kSensors; ++i, ++values)
                    if (std::abs(Number(first[i].value) - Number(second[i].value)) > 0.3) ++differing[i];
            }
            testing::Message pair;
            pair << kPlaces[one].address << " port " << kPlaces[one].port << " and " << kPlaces[other].address
                 << " port " << kPlaces[other].port;
            int allDiffering = 0;
            for (int i = 0; i < kSensors; ++i) {
                EXPECT_GT(differing[i], 0) << "sensor " << i + 1 << " of " << pair;
                allDiffering += differing[i];
            }
            EXPECT_GT(allDiffering, values / 2) << pair;
        }
    }
}

TEST(TemperDocument, TwoLinesThenSensorsThenOneNameAndOneValueLinePerSensor) {
    std::vector<SensorReading> readings{{"Room", "21.5"}, {"Humidity", "45.3 %"}};
    auto lines = Lines(TemperDocument(readings));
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
