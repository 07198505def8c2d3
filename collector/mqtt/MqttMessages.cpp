/*
 * Builds the JSON texts of a unit's state and of the Home Assistant discovery configs that explain
 * how to read it. The state files each sensor under its slot number together with its object id; a
 * sensor's config holds templates that look up that same key and compare that same id, so the two
 * must change together. The configs' device blocks form a tree in which each unit points at the
 * collector by its node name. The functions share no state and work from their arguments alone.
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

// Needed for any text a unit sent: the JSON library's dump() throws on bytes that are not valid
// UTF-8.
std::string Utf8(std::string_view bytes) {
    std::string text;
    AppendVisibleUtf8(text, bytes, [](std::string& out, char byte) { out += byte; });
    return text;
}

// The reading as the shortest decimal that gives back the same float, as the metrics show
// it: 21.3, not the 21.299999237060547 the float holds.
Json Reading(float value) {
    // JSON has no NaN or infinity, so such a reading is written as null while its sensor stays in
    // the message.
    if (!std::isfinite(value)) return nullptr;
    char text[32];
    // to_chars on the float gives "21.3"; reading that text back as a double gives the double
    // nearest 21.3, which the JSON library prints as 21.3 again. Handing it the float directly
    // would widen it and print the long form.
    const auto written = std::to_chars(text, text + sizeof text, value);
    double number = 0;
    std::from_chars(text, written.ptr, number);
    return number;
}

bool IsDegrees(const SensorValue& sensor) { return sensor.suffix == "deg"; }

std::string UnitOfMeasurement(const SensorValue& sensor, TemperatureScale scale) {
    if (IsDegrees(sensor)) return scale == TemperatureScale::Fahrenheit ? "°F" : "°C";
    return Utf8(sensor.suffix);
}

std::string SensorName(const SensorValue& sensor) {
    // A nameless sensor is called by its place, so slot 3 shows as "Sensor 3".
    return sensor.name.empty() ? "Sensor " + std::to_string(sensor.slot) : Utf8(sensor.name);
}

// Who made the discovery config, as Home Assistant's discovery shows it.
Json Origin(const DeviceFacts& facts) { return Json{{"name", "kx70d"}, {"sw_version", facts.version}}; }

Json Device(std::string identifier, std::string name, std::string model, const DeviceFacts& facts) {
    Json device = {{"identifiers", Json::array({std::move(identifier)})},
                   {"name", std::move(name)},
                   {"manufacturer", "KX70"},
                   {"model", std::move(model)}};
    // The key is left out rather than written empty, so that the device simply has no link.
    if (!facts.configurationUrl.empty()) device["configuration_url"] = facts.configurationUrl;
    return device;
}

Json UnitDevice(const MqttTopics& topics, std::string_view unit, const DeviceFacts& facts) {
    Json device = Device(topics.UnitNode(unit), std::string(unit), "KX70 sensor unit", facts);
    // This has to equal the identifier that CollectorConfigMessage gives its own device; Home
    // Assistant ties the two devices together by it.
    device["via_device"] = topics.CollectorNode();
    return device;
}

bool IsLoopback(const std::string& host) {
    return host.starts_with("127.") || host == "::1" || host == "localhost";
}

// Letters, digits, '-' and '.' only, so the name can stand in a URL without escaping. One other
// character, such as '_', rules out the whole name.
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
    // The configured address wins over everything, even when the page listens on loopback only.
    if (!settings.configurationUrl.empty()) return settings.configurationUrl;
    if (IsLoopback(listenHost)) return {};
    std::string host = listenHost;
    // A wildcard says where to listen but is no address to open, so the host name takes its place;
    // without a usable one there is no link. This comes before the colon test, which "::" would
    // also meet.
    if (host == "0.0.0.0" || host == "::") {
        if (!IsUsableHostName(hostName)) return {};
        host = hostName;
    } else if (host.find(':') != std::string::npos) {
        // A colon means an IPv6 address, which a URL needs in brackets so that its colons aren't
        // taken for the one before the port.
        host = "[" + host + "]";
    }
    return "http://" + host + ":" + std::to_string(listenPort) + "/";
}

std::string Iso8601Utc(std::int64_t unixMs) {
    // The time is split in two because strftime knows no milliseconds: 1500 gives second 1 and
    // remainder 500, so "1970-01-01T00:00:01" is followed by ".500Z".
    const std::time_t seconds = static_cast<std::time_t>(unixMs / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[48];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    char millis[8];
    std::snprintf(millis, sizeof millis, ".%03dZ", static_cast<int>(unixMs % 1000));
    return std::string(text, length) + millis;
}

std::string StateMessage(std::int64_t readUnixMs, const std::vector<SensorValue>& sensors, TemperatureScale scale) {
    // Made an object from the start, so that an empty sensor list is written as {} and not as
    // null.
    Json bySlot = Json::object();
    for (const SensorValue& sensor : sensors)
        bySlot[std::to_string(sensor.slot)] = {{"name", Utf8(sensor.name)},
                                               {"value", Reading(sensor.value)},
                                               {"unit", UnitOfMeasurement(sensor, scale)},
                                               {"id", MqttTopics::SensorObject(sensor.slot, sensor.name)}};
    // The moved object leaves bySlot empty, and the keys keep this order because Json is the
    // ordered kind.
    return Json{{"time", Iso8601Utc(readUnixMs)}, {"sensors", std::move(bySlot)}}.dump();
}

std::string SensorConfigMessage(const MqttTopics& topics, std::string_view unit, const SensorValue& sensor,
                                const UnitDescription& description, const DeviceFacts& facts) {
    const std::string node = topics.UnitNode(unit);
    const std::string slot = std::to_string(sensor.slot);
    const std::string object = MqttTopics::SensorObject(sensor.slot, sensor.name);
    // For slot 1 the value template reads sensors['1'].value, the key StateMessage writes. The
    // unique id holds the object id, so a sensor with another object id counts as a different
    // entity, even in the same slot.
    Json config = {
        {"name", SensorName(sensor)},
        {"unique_id", node + "_" + object},
        {"state_topic", topics.UnitState(unit)},
        {"value_template", "{{ value_json.sensors['" + slot + "'].value }}"},
    };
    // Degrees are classed as temperature, and "%" as what the settings say. Any other suffix, or
    // "%" without a configured class, gets no device class.
    if (IsDegrees(sensor))
        config["device_class"] = "temperature";
    else if (sensor.suffix == "%" && !description.percentClass.empty())
        config["device_class"] = description.percentClass;
    config["unit_of_measurement"] = UnitOfMeasurement(sensor, description.scale);
    config["state_class"] = "measurement";
    // In seconds: an interval of 60 gives 3 * 60 = 180. Without a known interval the key is left
    // out, and the values don't expire.
    if (description.intervalSeconds > 0) config["expire_after"] = kExpireAfterIntervals * description.intervalSeconds;
    // Available while kx70d, the unit and this very sensor are: a sensor gone from the
    // document (its id missing from the state) shows as unavailable, not as its last value.
    // The ids are letters, digits, '-' and '_' only, so they stand in the template as they are.
    config["availability"] = Json::array(
        {Json{{"topic", topics.CollectorAvailability()}}, Json{{"topic", topics.UnitAvailability(unit)}},
         Json{{"topic", topics.UnitState(unit)},
              {"value_template", "{{ 'online' if (value_json.sensors.get('" + slot + "') or {}).get('id') == '" +
                                     object + "' else 'offline' }}"}}});
    // With "all", one of the three topics saying offline is enough to make the sensor unavailable.
    config["availability_mode"] = "all";
    config["device"] = UnitDevice(topics, unit, facts);
    config["origin"] = Origin(facts);
    return config.dump();
}

std::string UnitConnectionConfigMessage(const MqttTopics& topics, std::string_view unit, const DeviceFacts& facts) {
    // The unit's availability topic is the state here, and only the collector's decides
    // availability. So a unit that is down shows as disconnected, and turns unavailable only when
    // the collector itself is offline.
    return Json{{"name", "Connection"},
                {"unique_id", topics.UnitNode(unit) + "_connection"},
                {"state_topic", topics.UnitAvailability(unit)},
                {"payload_on", std::string(kOnline)},
                {"payload_off", std::string(kOffline)},
                {"device_class", "connectivity"},
                {"entity_category", "diagnostic"},
                {"availability", Json::array({Json{{"topic", topics.CollectorAvailability()}}})},
                {"device", UnitDevice(topics, unit, facts)},
                {"origin", Origin(facts)}}
        .dump();
}

std::string CollectorConfigMessage(const MqttTopics& topics, const DeviceFacts& facts) {
    // The node name used here is the one the units' devices name in via_device.
    Json device = Device(topics.CollectorNode(), "kx70d", "kx70d collector", facts);
    device["sw_version"] = facts.version;
    // How a later run of this kx70d knows the configs it left under another TopicPrefix.
    if (!facts.clientId.empty()) device["serial_number"] = facts.clientId;
    // No availability of its own: when the last will arrives, this is what shows it.
    return Json{{"name", "Connection"},
                {"unique_id", topics.CollectorNode() + "_connection"},
                {"state_topic", topics.CollectorAvailability()},
                {"payload_on", std::string(kOnline)},
                {"payload_off", std::string(kOffline)},
                {"device_class", "connectivity"},
                {"entity_category", "diagnostic"},
                {"device", std::move(device)},
                {"origin", Origin(facts)}}
        .dump();
}

}  // namespace kx70
