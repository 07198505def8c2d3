/*
 * Builds the JSON texts for a unit's state and for the Home Assistant discovery configs, and the
 * status page link the configs carry. StateMessage files each reading under its slot number, and
 * the template in SensorConfigMessage looks it up under the same number, so the two must change
 * together. Sensor names and suffixes go through Utf8 first, because the JSON library's dump
 * throws on bytes that are not valid UTF-8.
 */
#include "collector/mqtt/MqttMessages.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "core/Utf8Text.h"

namespace kx70 {

namespace {

// Key order as written, so that a person reading the messages finds them in a sensible order.
using Json = nlohmann::ordered_json;

std::string Utf8(std::string_view bytes) {
    std::string text;
    AppendVisibleUtf8(text, bytes, [](std::string& out, char byte) { out += byte; });
    return text;
}

// The reading as the shortest decimal that gives back the same float, as the metrics show
// it: 21.3, not the 21.299999237060547 the float holds.
Json Reading(float value) {
    // JSON has no NaN or infinity, so such a reading is sent as null.
    if (!std::isfinite(value)) return nullptr;
    char text[32];
    // The shortest text of a float fits easily into 32 characters, so neither conversion's error
    // is looked at.
    const auto written = std::to_chars(text, text + sizeof text, value);
    double number = 0;
    std::from_chars(text, written.ptr, number);
    return number;
}

// This suffix alone decides both the unit shown and whether a config gets the temperature class.
bool IsDegrees(const SensorValue& sensor) { return sensor.suffix == "deg"; }

std::string UnitOfMeasurement(const SensorValue& sensor, TemperatureScale scale) {
    if (IsDegrees(sensor)) return scale == TemperatureScale::Fahrenheit ? "°F" : "°C";
    return Utf8(sensor.suffix);
}

// A sensor without a name in slot 3 becomes "Sensor 3".
std::string SensorName(const SensorValue& sensor) {
    return sensor.name.empty() ? "Sensor " + std::to_string(sensor.slot) : Utf8(sensor.name);
}

Json Device(std::string identifier, std::string name, std::string model, const DeviceFacts& facts) {
    Json device = {{"identifiers", Json::array({std::move(identifier)})}, {"name", std::move(name)}, {"model", std::move(model)}};
    if (!facts.configurationUrl.empty()) device["configuration_url"] = facts.configurationUrl;
    return device;
}

bool IsLoopback(const std::string& host) {
    return host.starts_with("127.") || host == "::1" || host == "localhost";
}

// Looks at the characters only: ASCII letters, digits, hyphens and dots can stand in a URL without
// escaping.
bool IsUsableHostName(const std::string& name) {
    if (name.empty()) return false;
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'))
            return false;
    return true;
}

}  // namespace

std::string StatusPageUrl(const MqttSettings& settings, const std::string& listenHost, int listenPort,
                          const std::string& hostName) {
    // A configured address comes first, so it is used even when the page listens on loopback only.
    if (!settings.configurationUrl.empty()) return settings.configurationUrl;
    if (IsLoopback(listenHost)) return {};
    std::string host = listenHost;
    // A wildcard address says where to listen, not where to connect, so the host name takes its
    // place, or there is no link at all.
    if (host == "0.0.0.0" || host == "::") {
        if (!IsUsableHostName(hostName)) return {};
        host = hostName;
    } else if (host.find(':') != std::string::npos) {
        // An IPv6 address has colons of its own; the brackets keep the port apart from it.
        host = "[" + host + "]";
    }
    return "http://" + host + ":" + std::to_string(listenPort) + "/";
}

// Splits the time into whole seconds and a rest: 1500 gives 1 s and 500 ms, so
// "1970-01-01T00:00:01.500Z". This holds for times from 1970 on.
std::string Iso8601Utc(std::int64_t unixMs) {
    const std::time_t seconds = static_cast<std::time_t>(unixMs / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[48];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    char millis[8];
    std::snprintf(millis, sizeof millis, ".%03dZ", static_cast<int>(unixMs % 1000));
    return std::string(text, length) + millis;
}

// The sensors form an object keyed by slot, not an array, so a reading is found whatever its
// position. Should two sensors share a slot, the later one replaces the earlier.
std::string StateMessage(std::int64_t readUnixMs, const std::vector<SensorValue>& sensors, TemperatureScale scale) {
    Json bySlot = Json::object();
    for (const SensorValue& sensor : sensors)
        bySlot[std::to_string(sensor.slot)] = {
            {"name", Utf8(sensor.name)}, {"value", Reading(sensor.value)}, {"unit", UnitOfMeasurement(sensor, scale)}};
    return Json{{"time", Iso8601Utc(readUnixMs)}, {"sensors", std::move(bySlot)}}.dump();
}

std::string SensorConfigMessage(const MqttTopics& topics, std::string_view unit, const SensorValue& sensor,
                                TemperatureScale scale, const DeviceFacts& facts) {
    const std::string node = topics.UnitNode(unit);
    // For slot 2 the template reads {{ value_json.sensors['2'].value }}; the quotes are needed
    // because the slot is a text key.
    Json config = {
        {"name", SensorName(sensor)},
        {"unique_id", node + "_" + MqttTopics::SensorObject(sensor.slot, sensor.name)},
        {"state_topic", topics.UnitState(unit)},
        {"value_template", "{{ value_json.sensors['" + std::to_string(sensor.slot) + "'].value }}"},
    };
    // A percentage may be humidity, a battery or a valve: the document does not say, so it
    // gets no class rather than a wrong one.
    if (IsDegrees(sensor)) config["device_class"] = "temperature";
    config["unit_of_measurement"] = UnitOfMeasurement(sensor, scale);
    config["state_class"] = "measurement";
    // With the mode "all" below, the sensor counts as available only while both kx70d and its unit
    // are online.
    config["availability"] = Json::array(
        {Json{{"topic", topics.CollectorAvailability()}}, Json{{"topic", topics.UnitAvailability(unit)}}});
    config["availability_mode"] = "all";
    Json device = Device(node, std::string(unit), "KX70 sensor unit", facts);
    // Must equal the identifier that CollectorConfigMessage gives kx70d's device, or Home
    // Assistant cannot link the two.
    device["via_device"] = topics.CollectorNode();
    config["device"] = std::move(device);
    return config.dump();
}

// The connection sensor's state topic is kx70d's availability topic, so payload_on and payload_off
// have to be the very words sent there.
std::string CollectorConfigMessage(const MqttTopics& topics, const DeviceFacts& facts) {
    Json device = Device(topics.CollectorNode(), "kx70d", "kx70d collector", facts);
    device["sw_version"] = facts.version;
    // No availability of its own: when the last will arrives, this is what shows it.
    return Json{{"name", "Connection"},
                {"unique_id", topics.CollectorNode() + "_connection"},
                {"state_topic", topics.CollectorAvailability()},
                {"payload_on", std::string(kOnline)},
                {"payload_off", std::string(kOffline)},
                {"device_class", "connectivity"},
                {"entity_category", "diagnostic"},
                {"device", std::move(device)}}
        .dump();
}

}  // namespace kx70
