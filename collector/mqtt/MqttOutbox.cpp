/*
 * Turns snapshots and the broker's retained configs into due marks on the entries of units_, and
 * turns those marks into messages when Next is called. Take, Reconnected and FoundRetainedConfig
 * set the marks and put the unit's name in queue_. Next works the queue from the front and builds
 * a payload from the values the unit has at that moment. A unit that left the configuration stays
 * in units_ until its removals are handed out. Nothing here locks, so the calls must not overlap.
 */
#include "collector/mqtt/MqttOutbox.h"

#include <nlohmann/json.hpp>

namespace kx70 {

namespace {

// What a retained config from the broker may cost: a config of kx70d's own takes about 1 KiB.
constexpr std::size_t kMaxFoundConfigBytes = 16 * 1024;
// Bounds what found configs may add to a unit's onBroker. Configs the outbox announces itself are
// added without this check.
constexpr std::size_t kMaxFoundPerUnit = 256;
// One limit applied to several containers separately: unconfigured units made from found configs,
// strays_, oldNodes_ and leftBehind_.
constexpr std::size_t kMaxStrangers = 4096;

// Until a read has ended, the snapshot's up tells nothing, so takeUnit leaves the unit's
// availability unknown and unannounced.
bool ReadEnded(const UnitSnapshot& unit) {
    for (const ReadOutcome outcome :
         {ReadOutcome::Ok, ReadOutcome::HttpError, ReadOutcome::Unreachable, ReadOutcome::Timeout, ReadOutcome::BadDocument})
        if (unit.reads[static_cast<std::size_t>(outcome)] > 0) return true;
    return false;
}

}  // namespace

MqttOutbox::MqttOutbox(const MqttSettings& settings, DeviceFacts facts, Shard shard)
    : topics_(settings, shard), facts_(std::move(facts)) {}

// Finds departed units by marking and sweeping. With generation_ at 7, units in the snapshot get
// seenIn 7, and a configured one still at 6 has left. Units already unconfigured are passed over,
// as their removals were queued earlier.
void MqttOutbox::Take(const CollectorSnapshot& snapshot) {
    ++generation_;
    for (const UnitSnapshot& unit : snapshot.units) takeUnit(unit);
    for (auto& [name, unit] : units_) {
        if (!unit.configured || unit.seenIn == generation_) continue;
        // Must come before everythingDue, which reads the flag to choose between announcing and
        // removing.
        setConfigured(unit, false);
        everythingDue(unit);
        enqueue(name, unit);
    }
}

void MqttOutbox::takeUnit(const UnitSnapshot& snapshot) {
    // Asked before operator[] below, which inserts the missing entry. A new Unit starts as
    // configured and so skips the block that calls everythingDue.
    const bool firstSeen = !units_.contains(snapshot.name);
    Unit& unit = units_[snapshot.name];
    unit.seenIn = generation_;
    // Every configured unit is a device with its connection from the start, read or not.
    if (firstSeen && topics_.Discovery()) unit.configsDue.insert(std::string(MqttTopics::kConnectionObject));
    if (!unit.configured) {  // back in the configuration, or known before only from the broker
        setConfigured(unit, true);
        everythingDue(unit);
    }
    // An empty optional differs from both true and false, so the first read that ended makes
    // availability due whichever way it went.
    if (ReadEnded(snapshot) && unit.up != snapshot.up) {
        unit.up = snapshot.up;
        unit.availabilityDue = true;
    }
    // The sensors are those of the last good read only while the unit is up.
    if (snapshot.up && snapshot.lastGoodReadUnixMs != 0 && snapshot.lastGoodReadUnixMs != unit.lastGoodReadUnixMs) {
        // The time serves as the identity of the read: a later snapshot repeating it makes no
        // state due and compares no sensors.
        unit.lastGoodReadUnixMs = snapshot.lastGoodReadUnixMs;
        takeSensors(unit, snapshot);
        unit.stateDue = true;
    }
    enqueue(snapshot.name, unit);
}

// Compares the new document with unit.wanted and unit.description from the previous good read, so
// those are replaced at the end, after the comparisons.
void MqttOutbox::takeSensors(Unit& unit, const UnitSnapshot& snapshot) {
    std::map<std::string, SensorValue> wanted;
    // If two sensors give the same object id, emplace keeps the first for the config, while
    // unit.sensors still holds both.
    for (const SensorValue& sensor : snapshot.sensors) wanted.emplace(MqttTopics::SensorObject(sensor.slot, sensor.name), sensor);
    const UnitDescription description{snapshot.temperatureScale, snapshot.percentClass, snapshot.intervalSeconds};
    if (topics_.Discovery()) {
        // Time is taken from the unit's reads, not from the clock, so a sensor does not age while
        // its unit gives no good read. Gone since T, it is forgotten at the first good read at T +
        // 86,400,000 ms or later.
        const std::int64_t now = snapshot.lastGoodReadUnixMs;
        // Gone from this document: kept, and counted from the first document without it.
        for (const auto& [object, sensor] : unit.wanted)
            if (!wanted.contains(object)) unit.goneSinceMs.try_emplace(object, now);
        // Covers configs learnt from the broker, which unit.wanted may not know. try_emplace
        // leaves a time already being counted as it is.
        for (const std::string& object : unit.onBroker)
            if (object != MqttTopics::kConnectionObject && !wanted.contains(object)) unit.goneSinceMs.try_emplace(object, now);
        for (auto gone = unit.goneSinceMs.begin(); gone != unit.goneSinceMs.end();) {
            if (wanted.contains(gone->first) || now - gone->second >= kForgetGoneSensorAfterMs) {
                // A sensor that came back just loses its gone time here. The loop below announces
                // it again, because the previous wanted lacks it.
                if (!wanted.contains(gone->first)) unit.configsDue.insert(gone->first);
                gone = unit.goneSinceMs.erase(gone);
            } else {
                ++gone;
            }
        }
        for (const auto& [object, sensor] : wanted) {
            // A changed reading alone does not make a config due; a changed suffix does, and a
            // changed description makes all wanted configs due.
            const auto before = unit.wanted.find(object);
            if (!unit.sensorsKnown || description != unit.description || before == unit.wanted.end() ||
                before->second.suffix != sensor.suffix)
                unit.configsDue.insert(object);
        }
    }
    unit.wanted = std::move(wanted);
    unit.sensors = snapshot.sensors;
    unit.description = description;
    unit.sensorsKnown = true;
}

// False for any object of an unconfigured unit, which is what lets all its configs be removed.
bool MqttOutbox::keepsConfig(const Unit& unit, const std::string& object) const {
    return unit.configured && (object == MqttTopics::kConnectionObject || unit.wanted.contains(object) ||
                               unit.goneSinceMs.contains(object));
}

// Rebuilds the marks from what is known of the unit, whatever was due before. A removal not yet
// handed out is found again through onBroker.
void MqttOutbox::everythingDue(Unit& unit) {
    // nextOf dereferences up for a configured unit, so its availability may be due only once up
    // has a value.
    unit.availabilityDue = !unit.configured || unit.up.has_value();
    unit.stateDue = !unit.configured || unit.lastGoodReadUnixMs != 0;
    unit.configsDue.clear();
    if (!topics_.Discovery()) return;
    if (unit.configured) unit.configsDue.insert(std::string(MqttTopics::kConnectionObject));
    // Until a good read tells the sensors, what the broker holds of the unit is left alone.
    if (unit.configured && !unit.sensorsKnown) return;
    for (const std::string& object : unit.onBroker)
        if (!keepsConfig(unit, object)) unit.configsDue.insert(object);
    // The same marks serve both cases: nextOf announces these for a configured unit and sends
    // empty payloads for an unconfigured one.
    for (const auto& [object, sensor] : unit.wanted) unit.configsDue.insert(object);
}

// Keeps queued true exactly while the name is in queue_. Marks added to a unit already queued go
// out in the same turn, since nextOf reads them live.
void MqttOutbox::enqueue(const std::string& name, Unit& unit) {
    if (unit.queued || (unit.configsDue.empty() && !unit.availabilityDue && !unit.stateDue)) return;
    unit.queued = true;
    queue_.push_back(name);
}

void MqttOutbox::Reconnected() {
    collectorDue_ = true;
    collectorConfigDue_ = topics_.Discovery();
    // The queue and the queued flags must be reset together: a name left behind with its flag
    // cleared would be queued twice.
    queue_.clear();
    for (auto& [name, unit] : units_) {
        unit.queued = false;
        everythingDue(unit);
        enqueue(name, unit);
    }
}

void MqttOutbox::FoundRetainedConfig(std::string_view topic, std::string_view payload) {
    if (!topics_.Discovery() || payload.empty() || payload.size() > kMaxFoundConfigBytes) return;
    // With exceptions switched off, bad JSON gives a discarded value, which the is_object test
    // turns away.
    const nlohmann::json config = nlohmann::json::parse(payload, nullptr, false);
    if (!config.is_object()) return;
    const std::optional<MqttTopics::ConfigPlace> place = topics_.SensorConfigPlace(topic);
    if (!place) return takeStray(topic, config);
    if (!topics_.OwnsUnit(place->unit)) return;
    // Another collector may have nodes of the same form; only its state topic makes it ours.
    const std::string ownStateTopic = place->object == MqttTopics::kConnectionObject ? topics_.UnitAvailability(place->unit)
                                                                                     : topics_.UnitState(place->unit);
    const auto stateTopic = config.find("state_topic");
    if (stateTopic == config.end() || !stateTopic->is_string() || *stateTopic != ownStateTopic) return;

    auto found = units_.find(place->unit);
    // A unit counts as unconfigured because no snapshot has named it, so a snapshot must be taken
    // before retained configs are passed in.
    if (found == units_.end()) {
        if (unconfigured_ >= kMaxStrangers) return;
        found = units_.emplace(place->unit, Unit{}).first;
        // A new Unit starts as configured, so this call is what raises unconfigured_.
        setConfigured(found->second, false);
        found->second.seenIn = generation_;
        found->second.availabilityDue = true;
        found->second.stateDue = true;
    }
    Unit& unit = found->second;
    if (unit.onBroker.size() >= kMaxFoundPerUnit && !unit.onBroker.contains(place->object)) return;
    unit.onBroker.insert(place->object);
    // For a configured unit without a good read yet, the entry in onBroker is all that is
    // recorded; takeSensors starts the gone time later.
    if (!unit.configured) {
        unit.configsDue.insert(place->object);
        enqueue(place->unit, unit);
    } else if (unit.sensorsKnown && !keepsConfig(unit, place->object)) {
        // A sensor an earlier run announced that the document lacks now: gone from here on.
        unit.goneSinceMs.emplace(place->object, unit.lastGoodReadUnixMs);
    }
}

// Works in whichever order the configs arrive. If a sensor's config naming device A comes first,
// it waits in leftBehind_ under A; when A's own connection config arrives, both topics go to
// strays_. Configs naming A after that go straight to strays_.
void MqttOutbox::takeStray(std::string_view topic, const nlohmann::json& config) {
    const auto origin = config.find("origin");
    const auto device = config.find("device");
    if (origin == config.end() || !origin->is_object() || origin->value("name", "") != "kx70d" || device == config.end() ||
        !device->is_object())
        return;
    const std::string head = topics_.DiscoveryPrefix() + "/binary_sensor/";
    const std::string_view tail = "/connection/config";
    if (!facts_.clientId.empty() && device->value("serial_number", "") == facts_.clientId && topic.starts_with(head) &&
        topic.ends_with(tail)) {
        // This kx70d's own device, under a node of another TopicPrefix.
        const std::string node(topic.substr(head.size(), topic.size() - head.size() - tail.size()));
        if (node == topics_.CollectorNode() || strays_.size() >= kMaxStrangers) return;
        if (oldNodes_.size() < kMaxStrangers) oldNodes_.insert(node);
        strays_.emplace_back(topic);
        const auto [from, to] = leftBehind_.equal_range(node);
        for (auto hung = from; hung != to && strays_.size() < kMaxStrangers; ++hung) strays_.push_back(hung->second);
        leftBehind_.erase(node);
        return;
    }
    const std::string via = device->value("via_device", "");
    if (via.empty() || via == topics_.CollectorNode()) return;
    if (oldNodes_.contains(via)) {
        if (strays_.size() < kMaxStrangers) strays_.emplace_back(topic);
    } else if (leftBehind_.size() < kMaxStrangers) {
        leftBehind_.emplace(via, std::string(topic));
    }
}

// Keeps unconfigured_ equal to the number of entries whose flag is false, so the flag must not be
// written elsewhere. The early return prevents counting a unit twice.
void MqttOutbox::setConfigured(Unit& unit, bool configured) {
    if (unit.configured == configured) return;
    unit.configured = configured;
    if (configured)
        --unconfigured_;
    else
        ++unconfigured_;
}

std::optional<MqttMessage> MqttOutbox::Next() {
    // A mark is cleared as its message is handed out, not when the broker acknowledges it. A lost
    // message comes due again through Reconnected.
    if (std::exchange(collectorDue_, false)) return MqttMessage{topics_.CollectorAvailability(), std::string(kOnline)};
    if (std::exchange(collectorConfigDue_, false))
        return MqttMessage{topics_.CollectorConfig(), CollectorConfigMessage(topics_, facts_)};
    if (!strays_.empty()) {
        MqttMessage removal{std::move(strays_.front()), ""};
        strays_.pop_front();
        return removal;
    }
    while (!queue_.empty()) {
        const auto found = units_.find(queue_.front());
        // The name stays at the front until nextOf has nothing left. A unit with two configs and a
        // state due fills three calls, and the fourth moves on to the next unit.
        if (found != units_.end())
            if (std::optional<MqttMessage> message = nextOf(found->first, found->second)) return message;
        queue_.pop_front();
        if (found == units_.end()) continue;
        found->second.queued = false;
        if (found->second.configured) continue;
        // The entry disappears without passing through setConfigured, so the count is lowered
        // here.
        --unconfigured_;
        units_.erase(found);
    }
    return std::nullopt;
}

// Hands out configs in object id order, then availability, then state, clearing one mark per
// message.
std::optional<MqttMessage> MqttOutbox::nextOf(const std::string& name, Unit& unit) {
    while (!unit.configsDue.empty()) {
        const std::string object = unit.configsDue.extract(unit.configsDue.begin()).value();
        const std::string topic = topics_.UnitConfig(name, object);
        if (unit.configured && object == MqttTopics::kConnectionObject) {
            unit.onBroker.insert(object);
            return MqttMessage{topic, UnitConnectionConfigMessage(topics_, name, facts_)};
        }
        const auto wanted = unit.wanted.find(object);
        if (unit.configured && wanted != unit.wanted.end()) {
            unit.onBroker.insert(object);
            return MqttMessage{topic, SensorConfigMessage(topics_, name, wanted->second, unit.description, facts_)};
        }
        // A gone sensor's config stays on the broker until it is forgotten.
        if (keepsConfig(unit, object)) continue;
        unit.onBroker.erase(object);
        return MqttMessage{topic, ""};
    }
    if (std::exchange(unit.availabilityDue, false))
        return MqttMessage{topics_.UnitAvailability(name),
                           unit.configured ? std::string(*unit.up ? kOnline : kOffline) : std::string()};
    if (std::exchange(unit.stateDue, false))
        return MqttMessage{topics_.UnitState(name),
                           unit.configured ? StateMessage(unit.lastGoodReadUnixMs, unit.sensors, unit.description.scale)
                                           : std::string()};
    return std::nullopt;
}

}  // namespace kx70
