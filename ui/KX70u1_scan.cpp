// The document scanner's glue: the document panel in, the sensor list and the data log out.
#include <string>

#include "core/TemperScanner.h"
#include "ui/Controls.h"
#include "ui/KX70u1.h"
#include "ui/TextPanel.h"

namespace kx70 {
namespace {

// The sensor list's labels, as the scan fills them.
class SensorLabels final : public SensorPanelSink {
public:
    SensorLabels(TextLabel* const (&names)[kSensorSlots], TextLabel* const (&values)[kSensorSlots])
        : names_(names), values_(values) {}

    void ClearNames() override {
        for (TextLabel* name : names_) name->SetCaption({});
    }

    void ShowSensor(int slot, const std::string& nameCaption, const std::string& valueCaption) override {
        names_[slot - 1]->SetCaption(nameCaption);
        values_[slot - 1]->SetCaption(valueCaption);
    }

private:
    TextLabel* const (&names_)[kSensorSlots];
    TextLabel* const (&values_)[kSensorSlots];
};

}  // namespace

void TKX70f1::ParseTemperDoc() {
    SensorLabels labels(laSName, laTS);
    const std::string logLine = ScanTemperDoc(DocumentMemo->Lines(), MakeTimeStamp(), seams_.locale.decimalSeparator,
                                              FReadingSet, FUnitSuffix, labels);
    if (FLogging) WriteDataLogLine(logLine);
}

std::string TKX70f1::MakeTimeStamp() const { return kx70::MakeTimeStamp(CurrentClock().Now()); }

const Clock& TKX70f1::CurrentClock() const {
    return seams_.clock != nullptr ? *seams_.clock : static_cast<const Clock&>(systemClock_);
}

}  // namespace kx70
