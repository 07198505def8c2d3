#pragma once
// The payloads kx70d publishes, as JSON text (UTF-8; a unit's bytes that are not UTF-8 stand
// for their Latin-1 characters, as on the status page):
//
// A unit's state, after every good read, each sensor with its object id (see MqttTopics):
//   {"time":"2026-12-15T11:34:08.123Z",
//    "sensors":{"1":{"name":"Room","value":21.5,"unit":"°C","id":"1_Room"},
//               "2":{"name":"Humidity","value":45.3,"unit":"%","id":"2_Humidity"}}}
//
// A sensor's Home Assistant discovery config (an MQTT sensor: unavailable while its id is
// missing from the state), a unit's connection (a binary sensor, there from the start), and
// kx70d's own (a binary sensor of its connection, the device the units' devices hang on).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "collector/model/CollectorSnapshot.h"
#include "collector/mqtt/MqttTopics.h"

namespace kx70 {

inline constexpr std::string_view kOnline = "online";
inline constexpr std::string_view kOffline = "offline";

// What the discovery configs say of kx70d.
struct DeviceFacts {
    std::string version;           // kx70d's
    std::string configurationUrl;  // its status page; empty when no one else can open it
    std::string clientId;          // its MQTT client id: the serial number of its device
};

// What the discovery configs say of a unit's sensors, as its settings give it.
struct UnitDescription {
    TemperatureScale scale = TemperatureScale::Celsius;
    std::string percentClass;  // Home Assistant's device class of its "%" sensors; empty: none
    int intervalSeconds = 0;   // between its reads; values expire after a few of them
    bool operator==(const UnitDescription&) const = default;
};

// A unit's values count as stale in Home Assistant after this many intervals without a read.
inline constexpr int kExpireAfterIntervals = 3;

// The status page's address as the devices link to it: ConfigurationUrl when given; none when
// the page listens on loopback only; for a wildcard address, the machine's host name.
std::string StatusPageUrl(const MqttSettings& settings, const std::string& listenHost, int listenPort,
                          const std::string& hostName);

// "2026-12-15T11:34:08.123Z".
std::string Iso8601Utc(std::int64_t unixMs);

std::string StateMessage(std::int64_t readUnixMs, const std::vector<SensorValue>& sensors, TemperatureScale scale);

std::string SensorConfigMessage(const MqttTopics& topics, std::string_view unit, const SensorValue& sensor,
                                const UnitDescription& description, const DeviceFacts& facts);

std::string UnitConnectionConfigMessage(const MqttTopics& topics, std::string_view unit, const DeviceFacts& facts);

std::string CollectorConfigMessage(const MqttTopics& topics, const DeviceFacts& facts);

}  // namespace kx70
