// The document scanner over arbitrary documents, with each decimal separator.
// Input: the document's bytes.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "core/TemperScanner.h"
#include "core/TextLines.h"
#include "platform/Errors.h"

namespace {

using kx70::fuzz::kDecimalSeparators;
using kx70::fuzz::Require;

constexpr std::string_view kTimeStamp = "20240229235959";

// A caption holds at most one line's bytes, a separator that may be longer than the point
// it replaces, and four blanks or a unit.
constexpr std::size_t kMaxCaptionBytes = kx70::kMaxLineBytes + 8;

// Checks what the scan shows, in the order it shows it.
class CheckingPanel final : public kx70::SensorPanelSink {
public:
    void ClearNames() override {
        Require(!cleared_ && shown_ == 0, "the names are cleared once, before anything is shown");
        cleared_ = true;
    }

    void ShowSensor(int slot, const std::string& nameCaption, const std::string& valueCaption) override {
        Require(cleared_, "the names are cleared first");
        Require(slot >= 1 && slot <= kx70::kSensorSlots, "slots run from 1 to 7");
        // With shown_ at 3 only slot 4 passes, so a gap, a repeat and a step back all fail.
        Require(slot == shown_ + 1, "slots are shown in order, each once");
        Require(nameCaption.size() >= 4 && nameCaption.ends_with("    "), "a name caption ends with four blanks");
        Require(nameCaption.size() <= kMaxCaptionBytes && valueCaption.size() <= kMaxCaptionBytes,
                "captions stay within a line's size");
        shown_ = slot;
    }

    // The last slot shown, which is also how many were shown, because ShowSensor requires the
    // numbers to grow by one from 1.
    int Shown() const { return shown_; }

private:
    bool cleared_ = false;
    int shown_ = 0;
};

// NaN and infinity fail both tests. Scan calls this after a caught exception as well, so a
// half-filled set must hold to it too.
void CheckReadings(const kx70::ReadingSet& readings) {
    for (const float reading : readings.FReadings)
        Require(reading == kx70::kNoReading || std::isfinite(reading), "a reading is -999 or finite");
}

void Scan(const kx70::TextLines& doc, std::string_view separator) {
    // Fresh for each scan: CheckingPanel accepts a single ClearNames, so it cannot serve a second
    // separator.
    kx70::ReadingSet readings;
    std::string unitSuffix;
    CheckingPanel panel;
    try {
        const std::string logLine =
            kx70::ScanTemperDoc(doc, std::string(kTimeStamp), separator, readings, unitSuffix, panel);
        // The checks in this block apply only when the scan returns; an exception skips them.
        Require(logLine.starts_with(kTimeStamp), "the log line starts with the time stamp");
        // With three sensors shown, slots 4 to 7 must read kNoReading; with seven shown the loop
        // does not run.
        for (int slot = panel.Shown() + 1; slot <= kx70::kSensorSlots; ++slot)
            Require(readings.Reading(slot) == kx70::kNoReading, "slots without a sensor read -999");
        Require(panel.Shown() == 0 || unitSuffix == " deg" || unitSuffix == " %", "the unit is degrees or percent");
    } catch (const kx70::EConvertError&) {
    } catch (const kx70::EOverflow&) {
    }
    CheckReadings(readings);
    // The floor of 2 matters for documents of fewer than two lines: an empty one has a count of 0,
    // yet FScanLine may be up to 2.
    Require(readings.FScanLine >= 0 && readings.FScanLine <= std::max(doc.Count(), 2),
            "the scan ends inside the document");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Parsed once; the scans take it as const and share it.
    const kx70::TextLines doc = kx70::TextLines::Parse(std::string(reinterpret_cast<const char*>(data), size));
    for (const std::string_view separator : kDecimalSeparators) Scan(doc, separator);
    return 0;
}
