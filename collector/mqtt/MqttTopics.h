#pragma once
// Where kx70d publishes, under its topic prefix P (default kx70) and, for Home Assistant's
// discovery, under the discovery prefix D (default homeassistant):
//
//   P/availability                       kx70d's own: online, or offline as its last will
//   P/shard/K/availability               the same, for shard K when the units are sharded
//   P/UNIT/availability                  online / offline, following the unit's last read
//   P/UNIT/state                         the last good read, JSON
//   D/sensor/N_UNIT/SLOT_NAME/config     one per sensor of the unit's last good document
//   D/binary_sensor/N_UNIT/connection/config  the unit's connection, from the start
//   D/binary_sensor/N/connection/config  kx70d itself, the device the units' devices hang on
//
// N is the topic prefix made an id; shard K of several has N-shard-K for its own node, so
// that each shard is a device of its own and no unit's node ("N_UNIT") can be the same. Unit names hold only letters, digits, '-' and '_', so they
// stand in topics as they are. Sensor names are bytes a unit sent: they never go into a
// topic as such, only as an id of safe characters (see SafeId).
#include <optional>
#include <string>
#include <string_view>

#include "collector/config/Shard.h"
#include "collector/mqtt/MqttSettings.h"

namespace kx70 {

// text when it is 1 to 48 letters, digits, '-' and '_'; else those characters kept, every
// other byte made '_', cut to 32 bytes, then '_' and 8 hex digits of a hash of the whole
// text, so that two texts never share an id for being made safe. "" for "".
std::string SafeId(std::string_view text);

class MqttTopics {
public:
    explicit MqttTopics(const MqttSettings& settings, Shard shard = {});

    // Whether this instance is the one that reads the unit of that name, and so the only one
    // that publishes for it or removes what the broker keeps of it.
    bool OwnsUnit(std::string_view unit) const;

    const std::string& CollectorAvailability() const { return collectorAvailability_; }
    std::string UnitAvailability(std::string_view unit) const;
    std::string UnitState(std::string_view unit) const;

    bool Discovery() const { return !discoveryPrefix_.empty(); }
    const std::string& DiscoveryPrefix() const { return discoveryPrefix_; }
    const std::string& CollectorNode() const { return collectorNode_; }
    std::string UnitNode(std::string_view unit) const;
    // SLOT_NAME as SafeId makes it; SLOT alone for a sensor without a name.
    static std::string SensorObject(int slot, std::string_view name);
    std::string SensorConfig(std::string_view unit, std::string_view object) const;
    // The object of a unit's connection config, which no sensor's can be (theirs begin with
    // their slot), and the config topic of any object of a unit, that one's or a sensor's.
    static constexpr std::string_view kConnectionObject = "connection";
    std::string UnitConfig(std::string_view unit, std::string_view object) const;
    std::string CollectorConfig() const;
    // Match the sensor configs and the connection configs of every node, this collector's
    // and others'.
    std::string SensorConfigFilter() const;
    std::string ConnectionConfigFilter() const;

    // The unit and object a sensor or connection config topic names, when its node is one of
    // this collector's unit nodes by its form. Others may have a node of that form too: the
    // config's state topic tells for sure.
    struct ConfigPlace {
        std::string unit;
        std::string object;
    };
    std::optional<ConfigPlace> SensorConfigPlace(std::string_view topic) const;

private:
    std::string prefix_;
    std::string discoveryPrefix_;
    Shard shard_;
    std::string prefixNode_;  // N
    std::string collectorNode_;
    std::string collectorAvailability_;
};

}  // namespace kx70
