/*
 * Walks a sensor document with a single line cursor and turns each name and value pair into
 * labels, a stored reading and a piece of the log line. ScanTemperDoc drives the searches, which
 * all move the cursor in readings.FScanLine and never turn back, so each starts where the last one
 * stopped. The extracting functions then cut the texts out of the line found.
 */
#include "core/TemperScanner.h"

#include <limits>

#include "core/DecimalText.h"
#include "core/NumberConversion.h"

namespace kx70 {

namespace {

constexpr std::string_view kSensorsTag = "<Sensors>";
constexpr std::string_view kNameTag = "<Name>";
constexpr std::string_view kTemperTag = "<Temper>";
constexpr std::string_view kNamePadding = "    ";

bool HoldsSensorsTag(std::string_view line) { return line.find(kSensorsTag) != std::string_view::npos; }
bool HoldsNameTag(std::string_view line) { return line.find(kNameTag) != std::string_view::npos; }
bool StartsWithTemperTag(std::string_view line) { return line.starts_with(kTemperTag); }

bool SearchForward(const LineSource& doc, std::int32_t& scanLine, bool (*passes)(std::string_view)) {
    while (!passes(doc.Line(scanLine)) && scanLine < doc.Count()) ++scanLine;
    // The loop also ends at the line count, where the line reads as empty and so fails the test.
    return passes(doc.Line(scanLine));
}

// The text from offset up to the next "<", or to the end when there is none.
std::string_view UpToNextTag(std::string_view line, std::size_t offset) {
    // substr throws when the offset lies past the end, so short lines are answered here.
    if (offset >= line.size()) return {};
    const std::string_view rest = line.substr(offset);
    return rest.substr(0, rest.find('<'));
}

// Takes the unit from the value text: a closing "%" and the character before it go.
void TakeUnit(std::string& value, std::string& unitSuffix) {
    unitSuffix = " deg";
    if (!value.ends_with('%')) return;
    unitSuffix = " %";
    // '45.0 %' becomes '45.0'; a lone '%' leaves an empty text.
    value.resize(value.size() < 2 ? 0 : value.size() - 2);
}

}  // namespace

bool FindSensorsLine(const LineSource& doc, std::int32_t& scanLine) {
    return SearchForward(doc, scanLine, HoldsSensorsTag);
}

bool FindNextNameLine(const LineSource& doc, std::int32_t& scanLine) {
    return SearchForward(doc, scanLine, HoldsNameTag);
}

bool FindTemperLine(const LineSource& doc, std::int32_t& scanLine) {
    return SearchForward(doc, scanLine, StartsWithTemperTag);
}

std::string ExtractSensorName(std::string_view line) {
    const std::size_t tag = line.find(kNameTag);
    std::string name;
    if (tag != std::string_view::npos) name = UpToNextTag(line, tag + kNameTag.size());
    name += kNamePadding;
    return name;
}

// Skips eight bytes without checking that they are the tag; an empty line gives an empty value.
std::string ExtractTemperValue(std::string_view line) { return std::string(UpToNextTag(line, kTemperTag.size())); }

std::string LocalizeDecimalPoint(std::string_view text, std::string_view decimalSeparator) {
    std::string result(text);
    const std::size_t point = result.find('.');
    if (point != std::string::npos) result.replace(point, 1, decimalSeparator);
    return result;
}

std::string ScanTemperDoc(const LineSource& doc, const std::string& timeStamp, std::string_view decimalSeparator,
                          ReadingSet& readings, std::string& unitSuffix, SensorPanelSink& panel) {
    panel.ClearNames();
    std::string logLine = timeStamp;
    // Slots that get no sensor in this scan keep this mark, and the chart draws no point for them.
    readings.FReadings.fill(kNoReading);
    readings.FScanLine = 2;  // the first two lines are never examined
    // The result can be ignored: without the tag the cursor ends at or past the count, the name
    // search fails too, and the log line is just the time stamp.
    FindSensorsLine(doc, readings.FScanLine);
    bool found = FindNextNameLine(doc, readings.FScanLine);
    for (std::int64_t sensor = 1; found; ++sensor) {
        const std::string name = ExtractSensorName(doc.Line(readings.FScanLine));
        // With no value line left, value becomes empty and TextToExtended raises EConvertError
        // below.
        FindTemperLine(doc, readings.FScanLine);
        std::string value = ExtractTemperValue(doc.Line(readings.FScanLine));
        // The unit must go before the conversion, since the number grammar allows no '%'.
        TakeUnit(value, unitSuffix);
        if (decimalSeparator != ".") value = LocalizeDecimalPoint(value, decimalSeparator);
        const bool hasSlot = sensor <= kSensorSlots;
        // Shown before the conversion, so a text that fails to convert is already on the panel.
        if (hasSlot) panel.ShowSensor(static_cast<int>(sensor), name, value + unitSuffix);
        const long double number = TextToExtended(value, decimalSeparator);
        // Only sensors with a slot are narrowed, so a later one cannot raise EOverflow here.
        if (hasSlot) readings.Reading(static_cast<int>(sensor)) = ExtendedToSingle(number);
        panel.TakeSensor(sensor, std::string_view(name).substr(0, name.size() - kNamePadding.size()), number,
                         unitSuffix);
        logLine += ';';
        logLine += value;
        // A value line was found, so the cursor stands below the line count; the guard
        // keeps a misbehaving line source from overflowing it.
        if (readings.FScanLine < std::numeric_limits<std::int32_t>::max()) ++readings.FScanLine;
        found = FindNextNameLine(doc, readings.FScanLine);
    }
    return logLine;
}

// The padding keeps every field at its place, so the first 12 digits run from year to minute, as
// the log's file name needs.
std::string MakeTimeStamp(const LocalDateTime& now) {
    return ZeroPadded(now.year, 4) + ZeroPadded(now.month, 2) + ZeroPadded(now.day, 2) + ZeroPadded(now.hour, 2) +
           ZeroPadded(now.minute, 2) + ZeroPadded(now.second, 2);
}

}  // namespace kx70
