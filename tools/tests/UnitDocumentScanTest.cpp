// The unit's document read by KX70's own scanner: every sensor is found, with its value.
#include <gtest/gtest.h>

#include <charconv>
#include <ostream>
#include <string>
#include <vector>

#include "core/ReadingSet.h"
#include "core/TemperScanner.h"
#include "core/TextLines.h"
#include "tools/SensorReadings.h"

namespace kx70::unit {
namespace {

// Keeps the ShowSensor calls in the order they come. ClearNames empties the list, so a clear that
// came after a sensor was shown would leave too few entries.
class RecordingPanel : public SensorPanelSink {
public:
    void ClearNames() override { shown.clear(); }
    void ShowSensor(int slot, const std::string& name, const std::string& value) override {
        shown.push_back({slot, name, value});
    }
    struct Shown {
        int slot;
        std::string name;
        std::string value;
    };
    std::vector<Shown> shown;
};

struct ScanCase {
    int sensors;
    bool percent;
    friend void PrintTo(const ScanCase& c, std::ostream* os) {
        *os << c.sensors << " sensors" << (c.percent ? ", the last in percent" : "");
    }
};

class KX70ScansTheUnitsDocument : public testing::TestWithParam<ScanCase> {};

TEST_P(KX70ScansTheUnitsDocument, FindingEverySensor) {
    const auto [sensors, percent] = GetParam();
    for (double moment : {1718000000.0, 1718000123.0, 1718003600.5}) {
        auto readings = SensorReadingsAt(moment, sensors, percent, 1, CurveSeed("127.0.0.70", 80));
        // Slots, suffix and panel are new for each moment, so nothing left from an earlier
        // document can satisfy a later check.
        ReadingSet slots;
        std::string unitSuffix;
        RecordingPanel panel;
        std::string logLine = ScanTemperDoc(TextLines::Parse(TemperDocument(readings)), "20240610061320", ".",
                                            slots, unitSuffix, panel);

        std::string expectedLog = "20240610061320";
        const std::size_t shownCount = std::min<std::size_t>(readings.size(), kSensorSlots);
        // The loop below indexes panel.shown up to shownCount, so a wrong count has to end the
        // test here.
        ASSERT_EQ(panel.shown.size(), shownCount);
        for (std::size_t i = 0; i < readings.size(); ++i) {
            const auto& reading = readings[i];
            bool inPercent = reading.value.ends_with(" %");
            // Drops the blank and the percent sign: "45.2 %" becomes "45.2", which is what the log
            // and the slot are compared with.
            std::string number = inPercent ? reading.value.substr(0, reading.value.size() - 2) : reading.value;
            expectedLog += ";" + number;
            // The log line carries every reading, the panel and the slots only the first
            // kSensorSlots; so the log part stands before this check.
            if (i >= shownCount) continue;

            int slot = static_cast<int>(i) + 1;
            EXPECT_EQ(panel.shown[i].slot, slot);
            EXPECT_EQ(panel.shown[i].name, reading.name + "    ");
            EXPECT_EQ(panel.shown[i].value, number + (inPercent ? " %" : " deg"));
            float value = 0;
            std::from_chars(number.data(), number.data() + number.size(), value);
            EXPECT_FLOAT_EQ(slots.Reading(slot), value) << reading.name;
        }
        // Slots count from 1, so with one sensor the unused ones start at slot 2 and must still
        // hold kNoReading.
        for (std::size_t slot = shownCount + 1; slot <= kSensorSlots; ++slot)
            EXPECT_EQ(slots.Reading(static_cast<int>(slot)), kNoReading);
        EXPECT_EQ(logLine, expectedLog);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, KX70ScansTheUnitsDocument,
                         testing::Values(ScanCase{1, false}, ScanCase{1, true}, ScanCase{4, false},
                                         ScanCase{4, true}, ScanCase{7, false}, ScanCase{9, true}),
                         [](const testing::TestParamInfo<ScanCase>& info) {
                             // GoogleTest needs a unique name for each case: {1, false} gives "1"
                             // and {1, true} gives "1WithPercent", so the same pair may not be
                             // listed twice.
                             return std::to_string(info.param.sensors) + (info.param.percent ? "WithPercent" : "");
                         });

}  // namespace
}  // namespace kx70::unit
