/*
 * Writes the API's JSON by appending to one string, without a document tree in between. The small
 * helpers each append one kind of value, and the public functions lay the fixed member names and
 * commas around them. Every text that comes from a unit, a sensor or the broker settings has to
 * pass through AppendString, which does the escaping. UnitsJson is the exception in one place: it
 * takes the MQTT part as JSON already made by MqttJson, so the caller can compare that text before
 * building the rest.
 */
#include "collector/dashboard/ApiJson.h"

#include <charconv>
#include <cmath>

#include "collector/metrics/SensorQuantities.h"
#include "core/Utf8Text.h"

namespace kx70 {
namespace {

// Adds the quotes and the JSON escapes as AppendVisibleUtf8 hands over each char: a"b goes out as
// "a\"b", and </b as "<\/b", which JSON parsers read back as </b.
void AppendString(std::string& out, std::string_view bytes) {
    out += '"';
    AppendVisibleUtf8(out, bytes, [](std::string& to, char c) {
        if (c == '"' || c == '\\') to += '\\';
        // "</" kept out of the text, so a page could hold it in a script element unharmed.
        if (c == '/') to += '\\';
        to += c;
    });
    out += '"';
}

template <class Number>
void AppendNumber(std::string& out, Number value) {
    // Room enough for any 64-bit integer and for the shortest form of a double, which to_chars
    // writes so that it reads back as the same value, whatever the locale.
    char text[40];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    out.append(text, error == std::errc() ? end : text);
}

// A mean to a thousandth: finer than any unit's readings.
void AppendMean(std::string& out, double mean) {
    char text[40];
    // 21.23456 becomes 21234.56, rounds to 21235 and goes out as 21.235.
    const auto [end, error] = std::to_chars(text, text + sizeof text, std::round(mean * 1000) / 1000);
    out.append(text, error == std::errc() ? end : text);
}

// Zero stands for "never happened" and becomes null. Other times lose their milliseconds:
// 1700000000999 goes out as 1700000000.
void AppendSeconds(std::string& out, std::int64_t unixMs) {
    if (unixMs == 0)
        out += "null";
    else
        AppendNumber(out, unixMs / 1000);
}

}  // namespace

// Asks QuantityOf through a sensor that has only its suffix set, so the API and the metrics share
// one rule for what a suffix means.
const char* QuantityName(const std::string& suffix) {
    SensorValue sensor;
    sensor.suffix = suffix;
    switch (QuantityOf(sensor)) {
        case SensorQuantity::Temperature: return "temperature";
        case SensorQuantity::RelativeHumidity: return "humidity";
        case SensorQuantity::Unknown: break;
    }
    return "unknown";
}

std::string MqttJson(const std::optional<MqttHealth>& mqtt) {
    if (!mqtt) return "null";
    std::string out = "{\"broker\":";
    AppendString(out, mqtt->broker);
    out += ",\"clientId\":";
    AppendString(out, mqtt->clientId);
    out += mqtt->connected ? ",\"connected\":true" : ",\"connected\":false";
    out += ",\"problem\":";
    if (mqtt->lastProblem.empty())
        out += "null";
    else
        AppendString(out, mqtt->lastProblem);
    out += ",\"problemTime\":";
    AppendSeconds(out, mqtt->lastConnectFailureUnixMs);
    out += '}';
    return out;
}

std::string UnitsJson(std::int64_t takenUnixMs, std::span<const UnitSnapshot> units, std::string_view mqttJson) {
    std::string out;
    // About what a unit and its sensors take, so a fleet's text is not moved again and again as it grows.
    std::size_t expected = mqttJson.size() + 64;
    // Ten units of four sensors with "null" for MQTT give 4 + 64 + 10 * (192 + 384) = 5828 bytes.
    // It is an estimate: longer names just make the string grow.
    for (const UnitSnapshot& unit : units) expected += 192 + 96 * unit.sensors.size();
    out.reserve(expected);
    out += "{\"taken\":";
    AppendNumber(out, takenUnixMs);
    out += ",\"mqtt\":";
    // Goes in as it is, so it must be a complete JSON value.
    out += mqttJson;
    out += ",\"units\":[";
    for (std::size_t u = 0; u < units.size(); ++u) {
        const UnitSnapshot& unit = units[u];
        out += u ? ",{\"name\":" : "{\"name\":";
        AppendString(out, unit.name);
        out += ",\"address\":";
        AppendString(out, unit.address);
        out += unit.up ? ",\"up\":true" : ",\"up\":false";
        out += ",\"scale\":";
        out += unit.temperatureScale == TemperatureScale::Fahrenheit ? "\"F\"" : "\"C\"";
        out += ",\"lastGoodRead\":";
        AppendSeconds(out, unit.lastGoodReadUnixMs);
        out += ",\"lastError\":";
        // The time decides, not the text, so lastError and lastErrorTime are null together.
        if (unit.lastErrorUnixMs == 0)
            out += "null";
        else
            AppendString(out, unit.lastError);
        out += ",\"lastErrorTime\":";
        AppendSeconds(out, unit.lastErrorUnixMs);
        out += ",\"sensors\":[";
        for (std::size_t s = 0; s < unit.sensors.size(); ++s) {
            const SensorValue& sensor = unit.sensors[s];
            out += s ? ",{\"slot\":" : "{\"slot\":";
            AppendNumber(out, sensor.slot);
            out += ",\"name\":";
            AppendString(out, sensor.name);
            out += ",\"value\":";
            AppendNumber(out, sensor.value);
            out += ",\"suffix\":";
            AppendString(out, sensor.suffix);
            out += ",\"quantity\":\"";
            out += QuantityName(sensor.suffix);
            out += "\"}";
        }
        out += "]}";
    }
    out += "]}";
    return out;
}

std::string HistoryJson(const std::string& unit, const History& history) {
    std::string out = "{\"unit\":";
    AppendString(out, unit);
    out += ",\"from\":";
    AppendNumber(out, history.plan.from);
    out += ",\"to\":";
    AppendNumber(out, history.plan.to);
    out += ",\"step\":";
    AppendNumber(out, history.plan.step);
    out += ",\"sensors\":[";
    for (std::size_t s = 0; s < history.sensors.size(); ++s) {
        const SensorHistory& sensor = history.sensors[s];
        out += s ? ",{\"slot\":" : "{\"slot\":";
        AppendNumber(out, sensor.sensor.slot);
        out += ",\"name\":";
        AppendString(out, sensor.sensor.name);
        out += ",\"suffix\":";
        AppendString(out, sensor.sensor.suffix);
        out += ",\"quantity\":\"";
        out += QuantityName(sensor.sensor.suffix);
        out += "\",\"buckets\":[";
        for (std::size_t b = 0; b < sensor.buckets.size(); ++b) {
            const HistoryBucket& bucket = sensor.buckets[b];
            // A bucket is an array without member names, so the order start, min, max, mean, count
            // is what its readers depend on.
            out += b ? ",[" : "[";
            AppendNumber(out, bucket.start);
            out += ',';
            AppendNumber(out, bucket.min);
            out += ',';
            AppendNumber(out, bucket.max);
            out += ',';
            AppendMean(out, bucket.mean);
            out += ',';
            AppendNumber(out, bucket.count);
            out += ']';
        }
        out += "]}";
    }
    out += "]}";
    return out;
}

}  // namespace kx70
