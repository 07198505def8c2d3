#pragma once
// What the broker should hold for kx70d, and which of it is still to be sent. It takes in
// the collector's snapshots and hands out one message at a time, every one retained:
//   - per unit, from the start, with discovery its connection's config; its availability after
//     each read that changed it, its state after each good read, and with discovery its
//     sensors' configs: a new or changed sensor announced before the state that names it;
//   - a sensor gone from the document keeps its config (it shows as unavailable) until it has
//     been gone for kForgetGoneSensorAfterMs of the unit's reads, then it is removed (an
//     empty message);
//   - on every new session, all of it again, and kx70d's own availability and config first.
// It keeps only the latest of everything per unit: while the broker is away nothing piles up,
// whatever the number of reads meanwhile.
//
// Configs a unit had before kx70d started (or before the unit left the configuration) are
// learnt from the broker's retained messages: FoundRetainedConfig clears those of units no
// longer configured (their state and availability too), and counts a sensor of a configured
// unit that its document lacks as gone from then on. A shard takes in only those of the units
// its shard owns: another shard's are that shard's to keep. Configs this kx70d left under an
// earlier TopicPrefix are known by its own old device (its serial number is the client id)
// and the devices that hang on it, and cleared.
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "collector/model/CollectorSnapshot.h"
#include "collector/mqtt/MqttMessages.h"
#include "collector/mqtt/MqttTopics.h"

namespace kx70 {

struct MqttMessage {
    std::string topic;
    std::string payload;  // empty: removes what the broker keeps on the topic
};

// How long a sensor may be gone from its unit's documents before its config is removed.
inline constexpr std::int64_t kForgetGoneSensorAfterMs = 24LL * 60 * 60 * 1000;

class MqttOutbox {
public:
    MqttOutbox(const MqttSettings& settings, DeviceFacts facts, Shard shard = {});

    const MqttTopics& Topics() const { return topics_; }

    // The latest snapshot: units read, gone up or down, added to or removed from it.
    void Take(const CollectorSnapshot& snapshot);
    // A new session with the broker: everything is due again.
    void Reconnected();
    // A retained sensor config the broker holds, as a subscription on connecting finds it.
    void FoundRetainedConfig(std::string_view topic, std::string_view payload);

    // The next message due; nothing when all is sent.
    std::optional<MqttMessage> Next();

private:
    struct Unit {
        bool configured = true;  // false: it left the configuration, and all it had goes
        std::uint64_t seenIn = 0;  // the last snapshot that had it
        std::optional<bool> up;  // unknown until a read has ended
        std::int64_t lastGoodReadUnixMs = 0;
        UnitDescription description;
        std::vector<SensorValue> sensors;          // of the last good read
        bool sensorsKnown = false;                 // a good read has told them
        std::map<std::string, SensorValue> wanted;  // configs, by object id, of the last good read's sensors
        std::map<std::string, std::int64_t> goneSinceMs;  // configs kept for sensors gone from the document
        std::set<std::string> onBroker;            // configs the broker may hold
        std::set<std::string> configsDue;          // to announce (wanted) or remove (not)
        bool availabilityDue = false;
        bool stateDue = false;
        bool queued = false;
    };

    void takeUnit(const UnitSnapshot& snapshot);
    void takeSensors(Unit& unit, const UnitSnapshot& snapshot);
    void everythingDue(Unit& unit);
    void enqueue(const std::string& name, Unit& unit);
    std::optional<MqttMessage> nextOf(const std::string& name, Unit& unit);
    void setConfigured(Unit& unit, bool configured);
    bool keepsConfig(const Unit& unit, const std::string& object) const;
    void takeStray(std::string_view topic, const nlohmann::json& config);

    MqttTopics topics_;
    DeviceFacts facts_;
    std::map<std::string, Unit> units_;
    std::deque<std::string> queue_;  // units with something due, each once
    bool collectorDue_ = false;
    bool collectorConfigDue_ = false;
    std::uint64_t generation_ = 0;   // of the snapshots taken
    std::size_t unconfigured_ = 0;   // units whose messages are being removed
    std::set<std::string> oldNodes_;  // this kx70d's own device under earlier TopicPrefixes
    std::multimap<std::string, std::string> leftBehind_;  // configs by the device they hang on, not known as ours yet
    std::deque<std::string> strays_;  // configs of earlier TopicPrefixes to remove
};

}  // namespace kx70
