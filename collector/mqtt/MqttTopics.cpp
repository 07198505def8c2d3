/*
 * Builds the topic and node names from the two prefixes, the shard and a unit's name, and reads
 * unit and object back out of a config topic. The constructor works out the parts that stay fixed;
 * the other methods join strings and change nothing. SensorConfigPlace undoes what UnitConfig
 * builds, so a change to the layout of one must be made in the other and in the two filters.
 */
#include "collector/mqtt/MqttTopics.h"

#include <cstdint>

#include "collector/config/CollectorConfig.h"

namespace kx70 {

namespace {

// A cut id has at most 32 + 1 + 8 = 41 bytes, so it stays within the limit for whole ones.
constexpr std::size_t kMaxWholeId = 48;
constexpr std::size_t kMaxCutId = 32;

bool IsIdChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// 32-bit FNV-1a: small, stable across builds and machines, which is all an id needs.
std::uint32_t Fnv1a(std::string_view text) {
    std::uint32_t hash = 2166136261u;
    for (const char c : text) {
        // The cast gives bytes above 0x7f the same value whether char is signed or not, so ids
        // agree between machines.
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

}  // namespace

// Text that is already fit comes back unchanged. "Fan 1" becomes "Fan_1_" and its hash, and so
// differs from the id of a sensor named "Fan_1".
std::string SafeId(std::string_view text) {
    bool clean = text.size() <= kMaxWholeId;
    for (const char c : text) clean = clean && IsIdChar(c);
    if (clean) return std::string(text);
    std::string id;
    for (const char c : text.substr(0, kMaxCutId)) id += IsIdChar(c) ? c : '_';
    static constexpr char kHex[] = "0123456789abcdef";
    id += '_';
    const std::uint32_t hash = Fnv1a(text);
    // Goes from the top four bits down, so there are eight digits, leading zeros included.
    for (int shift = 28; shift >= 0; shift -= 4) id += kHex[(hash >> shift) & 0xf];
    return id;
}

MqttTopics::MqttTopics(const MqttSettings& settings, Shard shard)
    : prefix_(settings.topicPrefix), discoveryPrefix_(settings.discoveryPrefix), shard_(shard),
      prefixNode_(SafeId(settings.topicPrefix)), collectorNode_(prefixNode_), collectorAvailability_(prefix_ + "/availability") {
    if (shard_.count <= 1) return;
    const std::string index = std::to_string(shard_.index);
    collectorNode_ += "-shard-" + index;
    collectorAvailability_ = prefix_ + "/shard/" + index + "/availability";
}

bool MqttTopics::OwnsUnit(std::string_view unit) const { return ShardOfUnit(unit, shard_.count) == shard_.index; }

std::string MqttTopics::UnitAvailability(std::string_view unit) const {
    return prefix_ + "/" + std::string(unit) + "/availability";
}

std::string MqttTopics::UnitState(std::string_view unit) const { return prefix_ + "/" + std::string(unit) + "/state"; }

std::string MqttTopics::UnitNode(std::string_view unit) const { return prefixNode_ + "_" + std::string(unit); }

std::string MqttTopics::SensorObject(int slot, std::string_view name) {
    const std::string id = SafeId(name);
    // Slot 3 with the name "Fan" gives "3_Fan". The slot keeps two sensors of the same name apart.
    return id.empty() ? std::to_string(slot) : std::to_string(slot) + "_" + id;
}

std::string MqttTopics::SensorConfig(std::string_view unit, std::string_view object) const {
    return discoveryPrefix_ + "/sensor/" + UnitNode(unit) + "/" + std::string(object) + "/config";
}

std::string MqttTopics::UnitConfig(std::string_view unit, std::string_view object) const {
    if (object == kConnectionObject) return discoveryPrefix_ + "/binary_sensor/" + UnitNode(unit) + "/connection/config";
    return SensorConfig(unit, object);
}

std::string MqttTopics::CollectorConfig() const {
    return discoveryPrefix_ + "/binary_sensor/" + collectorNode_ + "/connection/config";
}

// Each '+' matches exactly one topic level, here the node and then the object.
std::string MqttTopics::SensorConfigFilter() const { return discoveryPrefix_ + "/sensor/+/+/config"; }

std::string MqttTopics::ConnectionConfigFilter() const { return discoveryPrefix_ + "/binary_sensor/+/connection/config"; }

// With both prefixes at their defaults, homeassistant/sensor/kx70_rack_1/3_Fan/config gives unit
// "rack_1" and object "3_Fan". The known head is cut off whole, as a unit's name may itself hold
// '_'.
std::optional<MqttTopics::ConfigPlace> MqttTopics::SensorConfigPlace(std::string_view topic) const {
    const std::string tail = "/config";
    std::string head = discoveryPrefix_ + "/sensor/" + prefixNode_ + "_";
    if (!topic.starts_with(head)) {
        head = discoveryPrefix_ + "/binary_sensor/" + prefixNode_ + "_";
        if (!topic.starts_with(head) || !topic.ends_with("/" + std::string(kConnectionObject) + tail)) return std::nullopt;
    }
    if (!topic.ends_with(tail)) return std::nullopt;
    // The lengths cannot underflow: head ends in '_', which "/config" does not contain, so the two
    // never overlap in a topic.
    const std::string_view middle = topic.substr(head.size(), topic.size() - head.size() - tail.size());
    const std::size_t slash = middle.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    ConfigPlace place{std::string(middle.substr(0, slash)), std::string(middle.substr(slash + 1))};
    // A sensor's object begins with its slot: "connection" is only ever a connection config's.
    const bool sensorForm = head.ends_with("/sensor/" + prefixNode_ + "_");
    if (sensorForm && place.object == kConnectionObject) return std::nullopt;
    // Also refuses topics with more levels: the split is at the first '/', so a further one would
    // be in the object, and IsIdChar rejects it.
    bool safeObject = !place.object.empty();
    for (const char c : place.object) safeObject = safeObject && IsIdChar(c);
    if (!safeObject || !CheckUnitName(place.unit).empty()) return std::nullopt;
    return place;
}

}  // namespace kx70
