#pragma once
// The sensor document scanner: plain line tests, no mark-up parser. It finds the
// "<Sensors>" line, then walks from one "<Name>" line to the next, taking each value from
// the "<Temper>" line that follows the name.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/ExtendedNumber.h"
#include "core/LineSource.h"
#include "core/ReadingSet.h"
#include "platform/Seams.h"

namespace kx70 {

// The three searches move scanLine forward from where it stands (the line there is tested
// first) until a line passes or the line count is reached. Each returns whether the line at
// the final scanLine passes.
bool FindSensorsLine(const LineSource& doc, std::int32_t& scanLine);  // holds "<Sensors>"
bool FindNextNameLine(const LineSource& doc, std::int32_t& scanLine);  // holds "<Name>"
bool FindTemperLine(const LineSource& doc, std::int32_t& scanLine);    // starts with "<Temper>"

// The text after the first "<Name>" up to the next "<" (or the line's end), plus four blanks.
std::string ExtractSensorName(std::string_view line);

// The text from the ninth byte up to the next "<" (or the line's end).
std::string ExtractTemperValue(std::string_view line);

// Replaces the first "." by the decimal separator.
std::string LocalizeDecimalPoint(std::string_view text, std::string_view decimalSeparator);

// Where the scan shows what it finds: the name and value labels of the sensor list.
class SensorPanelSink {
public:
    virtual ~SensorPanelSink() = default;
    virtual void ClearNames() = 0;
    // slot runs from 1 to kSensorSlots.
    virtual void ShowSensor(int slot, const std::string& nameCaption, const std::string& valueCaption) = 0;
    // Every sensor the scan converts, the seventh's followers too (the window shows none of
    // those): its place from 1, its name without the list's padding, its value before it is
    // narrowed to a single, and the unit suffix (" deg" or " %").
    virtual void TakeSensor(std::int64_t /*place*/, std::string_view /*name*/, const Extended& /*value*/,
                            std::string_view /*unitSuffix*/) {}
};

// Scans the document: clears the names, shows each of the first seven sensors, stores their
// readings (-999.0 where none) and returns the log line, timeStamp followed by ";" and the
// value text of every sensor. A value that is not a number raises EConvertError, one too
// large for a single raises EOverflow; what was shown and stored before stays.
std::string ScanTemperDoc(const LineSource& doc, const std::string& timeStamp, std::string_view decimalSeparator,
                          ReadingSet& readings, std::string& unitSuffix, SensorPanelSink& panel);

// YYYYMMDDhhmmss.
std::string MakeTimeStamp(const LocalDateTime& now);

}  // namespace kx70
