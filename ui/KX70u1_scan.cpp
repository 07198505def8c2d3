// The document scanner's glue: the document panel in, the sensor list and the data log out.
#include <array>
#include <string>

#include "core/TemperScanner.h"
#include "ui/Controls.h"
#include "ui/KX70u1.h"
#include "ui/TextPanel.h"

namespace kx70 {
namespace {

// The sensor list's labels, as the scan fills them. A name the scan clears is emptied only
// when the scan ends without a sensor for its slot: nothing is painted meanwhile, and a
// name that comes back unchanged then costs nothing.
class SensorLabels final : public SensorPanelSink {
public:
    SensorLabels(TextLabel* const (&names)[kSensorSlots], TextLabel* const (&values)[kSensorSlots])
        : names_(names), values_(values) {}

    void ClearNames() override { cleared_.fill(true); }

    void ShowSensor(int slot, const std::string& nameCaption, const std::string& valueCaption) override {
        cleared_[static_cast<std::size_t>(slot - 1)] = false;
        names_[slot - 1]->SetCaption(nameCaption);
        values_[slot - 1]->SetCaption(valueCaption);
    }

    // Empties the names that no sensor took; to be called however the scan ended.
    void EmptyUntakenNames() {
        for (std::size_t i = 0; i < cleared_.size(); ++i)
            if (cleared_[i]) names_[i]->SetCaption({});
    }

private:
    TextLabel* const (&names_)[kSensorSlots];
    TextLabel* const (&values_)[kSensorSlots];
    std::array<bool, kSensorSlots> cleared_{};
};

}  // namespace

void TKX70f1::ParseTemperDoc() {
    SensorLabels labels(laSName, laTS);
    std::string logLine;
    try {
        logLine = ScanTemperDoc(DocumentMemo->Lines(), MakeTimeStamp(), seams_.locale.decimalSeparator, FReadingSet,
                                FUnitSuffix, labels);
    } catch (...) {
        labels.EmptyUntakenNames();
        throw;
    }
    labels.EmptyUntakenNames();
    if (FLogging) WriteDataLogLine(logLine);
}

std::string TKX70f1::MakeTimeStamp() const { return kx70::MakeTimeStamp(CurrentClock().Now()); }

const Clock& TKX70f1::CurrentClock() const {
    return seams_.clock != nullptr ? *seams_.clock : static_cast<const Clock&>(systemClock_);
}

}  // namespace kx70
