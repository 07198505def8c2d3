// What the MQTT outbox sends as the collector's snapshots come: states after good reads,
// availability on changes, configs announced and removed as sensors come and go, all of it
// again on a new session without any pile-up from the time the broker was away, and the
// broker's leftovers of earlier runs cleared.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "collector/mqtt/MqttOutbox.h"

namespace {

using kx70::CollectorSnapshot;
using kx70::MqttMessage;
using kx70::MqttOutbox;
using kx70::ReadOutcome;
using kx70::SensorValue;
using kx70::UnitSnapshot;
using Json = nlohmann::json;

kx70::MqttSettings Settings(const std::string& discovery = "homeassistant") {
    kx70::MqttSettings settings;
    settings.host = "127.0.0.1";
    settings.discoveryPrefix = discovery;
    return settings;
}

// A unit as the collector shows it: never read, read well at some time, or down.
UnitSnapshot Unit(const std::string& name) {
    UnitSnapshot unit;
    unit.name = name;
    return unit;
}

void ReadWell(UnitSnapshot& unit, std::int64_t at, std::vector<SensorValue> sensors) {
    unit.up = true;
    unit.lastGoodReadUnixMs = at;
    unit.sensors = std::move(sensors);
    ++unit.reads[static_cast<std::size_t>(ReadOutcome::Ok)];
}

void ReadBadly(UnitSnapshot& unit) {
    unit.up = false;
    unit.sensors.clear();
    ++unit.reads[static_cast<std::size_t>(ReadOutcome::Unreachable)];
}

const std::vector<SensorValue> kRoomCellar{{1, "Room", 21.5f, "deg"}, {2, "Cellar", 8.0f, "deg"}};

std::vector<MqttMessage> Drain(MqttOutbox& outbox) {
    std::vector<MqttMessage> messages;
    while (auto message = outbox.Next()) messages.push_back(*message);
    return messages;
}

std::vector<std::string> Topics(const std::vector<MqttMessage>& messages) {
    std::vector<std::string> topics;
    for (const MqttMessage& message : messages) topics.push_back(message.topic + (message.payload.empty() ? " (removed)" : ""));
    return topics;
}

CollectorSnapshot Snapshot(std::vector<UnitSnapshot> units) { return CollectorSnapshot{std::move(units), 0}; }

const std::string kHallConfig = "homeassistant/sensor/kx70_hall/";

TEST(MqttOutbox, ASessionStartsWithKx70dAndEachUnitAfterItsFirstRead) {
    MqttOutbox outbox(Settings(), {"1.0", "", "kx70d-test"});
    UnitSnapshot hall = Unit("hall");
    outbox.Take(Snapshot({hall}));
    outbox.Reconnected();
    // No read has ended: the unit is a device with its connection, and nothing else is known.
    EXPECT_EQ(Topics(Drain(outbox)),
              (std::vector<std::string>{"kx70/availability", "homeassistant/binary_sensor/kx70/connection/config",
                                        "homeassistant/binary_sensor/kx70_hall/connection/config"}));

    ReadWell(hall, 1000, kRoomCellar);
    outbox.Take(Snapshot({hall}));
    const std::vector<MqttMessage> sent = Drain(outbox);
    EXPECT_EQ(Topics(sent), (std::vector<std::string>{kHallConfig + "1_Room/config", kHallConfig + "2_Cellar/config",
                                                      "kx70/hall/availability", "kx70/hall/state"}));
    EXPECT_EQ(sent[2].payload, "online");
    EXPECT_EQ(Json::parse(sent[3].payload)["sensors"]["2"]["value"], 8.0);

    // The next good read: its state only.
    ReadWell(hall, 3000, {{1, "Room", 21.6f, "deg"}, {2, "Cellar", 8.1f, "deg"}});
    outbox.Take(Snapshot({hall}));
    EXPECT_EQ(Topics(Drain(outbox)), (std::vector<std::string>{"kx70/hall/state"}));
    // A snapshot without a new read sends nothing.
    outbox.Take(Snapshot({hall}));
    EXPECT_TRUE(Drain(outbox).empty());
}

TEST(MqttOutbox, AvailabilityFollowsTheUnitDownAndUpWithoutTouchingItsConfigs) {
    MqttOutbox outbox(Settings(), {"1.0", "", "kx70d-test"});
    UnitSnapshot hall = Unit("hall");
    ReadWell(hall, 1000, kRoomCellar);
    outbox.Take(Snapshot({hall}));
    outbox.Reconnected();
    Drain(outbox);

    ReadBadly(hall);
    outbox.Take(Snapshot({hall}));
    std::vector<MqttMessage> sent = Drain(outbox);
    ASSERT_EQ(Topics(sent), (std::vector<std::string>{"kx70/hall/availability"}));
    EXPECT_EQ(sent[0].payload, "offline");
    ReadBadly(hall);
    outbox.Take(Snapshot({hall}));
    EXPECT_TRUE(Drain(outbox).empty()) << "still down: nothing new";

    ReadWell(hall, 9000, kRoomCellar);
    outbox.Take(Snapshot({hall}));
    sent = Drain(outbox);
    ASSERT_EQ(Topics(sent), (std::vector<std::string>{"kx70/hall/availability", "kx70/hall/state"}));
    EXPECT_EQ(sent[0].payload, "online");
}

TEST(MqttOutbox, ARenamedOrRemovedSensorKeepsItsConfigUntilGoneForTheStatedTime) {
    MqttOutbox outbox(Settings(), {"1.0", "", "kx70d-test"});
    UnitSnapshot hall = Unit("hall");
    ReadWell(hall, 1000, {{1, "Room", 21.5f, "deg"}, {2, "Cellar", 8.0f, "deg"}, {3, "Attic", 30.0f, "deg"}});
    outbox.Take(Snapshot({hall}));
    outbox.Reconnected();
    Drain(outbox);

    // Gone from the document: its config stays (the state without its id makes it unavailable).
    ReadWell(hall, 3000, {{1, "Room", 21.5f, "deg"}, {2, "Basement", 8.0f, "deg"}});
    outbox.Take(Snapshot({hall}));
    std::vector<MqttMessage> sent = Drain(outbox);
    EXPECT_EQ(Topics(sent), (std::vector<std::string>{kHallConfig + "2_Basement/config", "kx70/hall/state"}));
    EXPECT_FALSE(Json::parse(sent[1].payload)["sensors"].contains("3"));
    // A new session keeps it too.
    outbox.Reconnected();
    for (const MqttMessage& message : Drain(outbox)) EXPECT_FALSE(message.payload.empty()) << message.topic;

    // The attic comes back within the time (announced again, in case the broker lost it);
    // the cellar stays away.
    const std::int64_t forget = kx70::kForgetGoneSensorAfterMs;
    ReadWell(hall, 3000 + forget / 2, {{1, "Room", 21.5f, "deg"}, {2, "Basement", 8.0f, "deg"}, {3, "Attic", 30.0f, "deg"}});
    outbox.Take(Snapshot({hall}));
    EXPECT_EQ(Topics(Drain(outbox)), (std::vector<std::string>{kHallConfig + "3_Attic/config", "kx70/hall/state"}));
    ReadWell(hall, 3000 + forget - 1, {{1, "Room", 21.5f, "deg"}, {2, "Basement", 8.0f, "deg"}});
    outbox.Take(Snapshot({hall}));
    EXPECT_EQ(Topics(Drain(outbox)), (std::vector<std::string>{"kx70/hall/state"}));
    ReadWell(hall, 3000 + forget, {{1, "Room", 21.5f, "deg"}, {2, "Basement", 8.0f, "deg"}});
    outbox.Take(Snapshot({hall}));
    EXPECT_EQ(Topics(Drain(outbox)),
              (std::vector<std::string>{kHallConfig + "2_Cellar/config (removed)", "kx70/hall/state"}));
    // The attic has been gone only since the first document without it after its return.
    ReadWell(hall, 3000 + forget / 2 + forget, {{1, "Room", 21.5f, "deg"}, {2, "Basement", 8.0f, "deg"}});
    outbox.Take(Snapshot({hall}));
    EXPECT_EQ(Topics(Drain(outbox)), (std::vector<std::string>{"kx70/hall/state"}));

    // Percent instead of degrees: the same sensor's config changes its unit and class.
    const std::int64_t later = 3 * forget;
    ReadWell(hall, later, {{1, "Room", 21.5f, "deg"}, {2, "Basement", 60.0f, "%"}});
    outbox.Take(Snapshot({hall}));
    sent = Drain(outbox);
    ASSERT_EQ(Topics(sent), (std::vector<std::string>{kHallConfig + "2_Basement/config",
                                                      kHallConfig + "3_Attic/config (removed)", "kx70/hall/state"}));
    EXPECT_EQ(Json::parse(sent[0].payload)["unit_of_measurement"], "%");

    // The unit's settings change what its configs say: all of them again.
    for (const auto& change : std::vector<std::function<void(UnitSnapshot&)>>{
             [](UnitSnapshot& unit) { unit.temperatureScale = kx70::TemperatureScale::Fahrenheit; },
             [](UnitSnapshot& unit) { unit.percentClass = "moisture"; },
             [](UnitSnapshot& unit) { unit.intervalSeconds = 30; }}) {
        change(hall);
        ReadWell(hall, hall.lastGoodReadUnixMs + 2000, {{1, "Room", 70.5f, "deg"}, {2, "Basement", 60.0f, "%"}});
        outbox.Take(Snapshot({hall}));
        const std::vector<MqttMessage> redescribed = Drain(outbox);
        ASSERT_EQ(redescribed.size(), 3u);
        EXPECT_EQ(Json::parse(redescribed[0].payload)["unit_of_measurement"], "°F");
        EXPECT_EQ(Json::parse(redescribed[1].payload).value("device_class", ""), hall.percentClass);
    }
    EXPECT_TRUE(Drain(outbox).empty());
}

TEST(MqttOutbox, WhileTheBrokerIsAwayOnlyTheLatestOfEachUnitIsKept) {
    MqttOutbox outbox(Settings(), {"1.0", "", "kx70d-test"});
    std::vector<UnitSnapshot> units{Unit("a"), Unit("b"), Unit("c")};
    // A thousand snapshots pass with no session to send them on.
    for (int read = 1; read <= 1000; ++read) {
        for (UnitSnapshot& unit : units) {
            if (read % 7 == 0)
                ReadBadly(unit);
            else
                ReadWell(unit, read * 2000, {{1, "Room", static_cast<float>(read), "deg"}});
        }
        outbox.Take(Snapshot(units));
    }
    outbox.Reconnected();
    const std::vector<MqttMessage> sent = Drain(outbox);
    // kx70d's two, then per unit its connection, one config, its availability and its one
    // latest state.
    ASSERT_EQ(sent.size(), 2u + 3 * 4);
    for (const MqttMessage& message : sent) {
        if (!message.topic.ends_with("/state")) continue;
        EXPECT_EQ(Json::parse(message.payload)["sensors"]["1"]["value"], 1000.0);
    }
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const MqttMessage& m) { return m.payload == "online"; }), 4);
}

TEST(MqttOutbox, AUnitLeavingTheConfigurationLeavesNothingOnTheBroker) {
    MqttOutbox outbox(Settings(), {"1.0", "", "kx70d-test"});
    UnitSnapshot hall = Unit("hall"), cellar = Unit("cellar");
    ReadWell(hall, 1000, kRoomCellar);
    ReadWell(cellar, 1000, {{1, "Floor", 10.0f, "deg"}});
    outbox.Take(Snapshot({hall, cellar}));
    outbox.Reconnected();
    Drain(outbox);

    outbox.Take(Snapshot({hall}));
    const std::vector<MqttMessage> sent = Drain(outbox);
    EXPECT_EQ(Topics(sent),
              (std::vector<std::string>{"homeassistant/sensor/kx70_cellar/1_Floor/config (removed)",
                                        "homeassistant/binary_sensor/kx70_cellar/connection/config (removed)",
                                        "kx70/cellar/availability (removed)", "kx70/cellar/state (removed)"}));
    // Gone for good: a new session says nothing of it.
    outbox.Reconnected();
    for (const MqttMessage& message : Drain(outbox)) EXPECT_EQ(message.topic.find("cellar"), std::string::npos) << message.topic;
}

// A config the broker kept from an earlier run, as the subscription on connecting finds it.
std::string RetainedConfig(const std::string& unit) { return R"({"state_topic":"kx70/)" + unit + R"(/state"})"; }

TEST(MqttOutbox, LeftoversOfEarlierRunsAreClearedOrCountAsGoneFromTheFirstGoodRead) {
    MqttOutbox outbox(Settings(), {"1.0", "", "kx70d-test"});
    UnitSnapshot hall = Unit("hall");
    outbox.Take(Snapshot({hall}));
    outbox.Reconnected();
    Drain(outbox);

    // A unit no longer configured: its config, state and availability go at once.
    outbox.FoundRetainedConfig("homeassistant/sensor/kx70_old/1_Room/config", RetainedConfig("old"));
    EXPECT_EQ(Topics(Drain(outbox)),
              (std::vector<std::string>{"homeassistant/sensor/kx70_old/1_Room/config (removed)",
                                        "kx70/old/availability (removed)", "kx70/old/state (removed)"}));
    // Another collector's unit of the same node form, and things that are no config of ours.
    outbox.FoundRetainedConfig("homeassistant/sensor/kx70_lab_x/1_Room/config", R"({"state_topic":"kx70_lab/x/state"})");
    outbox.FoundRetainedConfig("homeassistant/sensor/kx70_old/1_Room/config", "not json");
    outbox.FoundRetainedConfig("homeassistant/sensor/kx70_old/1_Room/config", "[1,2]");
    outbox.FoundRetainedConfig("homeassistant/sensor/kx70_old/1_Room/config", R"({"state_topic":7})");
    outbox.FoundRetainedConfig("homeassistant/sensor/kx70_old/1_Room/config", std::string(17 * 1024, ' '));
    EXPECT_TRUE(Drain(outbox).empty());

    // A configured unit not read yet: the stale config waits for the first good read, and
    // counts as gone from then on, as does one found after it.
    outbox.FoundRetainedConfig(kHallConfig + "3_Attic/config", RetainedConfig("hall"));
    outbox.FoundRetainedConfig(kHallConfig + "1_Room/config", RetainedConfig("hall"));
    EXPECT_TRUE(Drain(outbox).empty());
    ReadWell(hall, 1000, kRoomCellar);
    outbox.Take(Snapshot({hall}));
    EXPECT_EQ(Topics(Drain(outbox)),
              (std::vector<std::string>{kHallConfig + "1_Room/config", kHallConfig + "2_Cellar/config",
                                        "kx70/hall/availability", "kx70/hall/state"}));
    outbox.FoundRetainedConfig(kHallConfig + "4_Loft/config", RetainedConfig("hall"));
    outbox.FoundRetainedConfig(kHallConfig + "2_Cellar/config", RetainedConfig("hall"));
    EXPECT_TRUE(Drain(outbox).empty());
    ReadWell(hall, 1000 + kx70::kForgetGoneSensorAfterMs, kRoomCellar);
    outbox.Take(Snapshot({hall}));
    EXPECT_EQ(Topics(Drain(outbox)), (std::vector<std::string>{kHallConfig + "3_Attic/config (removed)",
                                                               kHallConfig + "4_Loft/config (removed)", "kx70/hall/state"}));
}

// The configs this kx70d left under another TopicPrefix: its old device is known by its serial
// number, the client id, and every config hanging on it goes, whichever came first; those of
// another kx70d's device, and of what is not kx70d's, stay.
TEST(MqttOutbox, ConfigsLeftUnderAnEarlierTopicPrefixAreCleared) {
    MqttOutbox outbox(Settings(), {"1.0", "", "kx70d-test"});
    outbox.Take(Snapshot({Unit("hall")}));
    outbox.Reconnected();
    Drain(outbox);
    const std::string origin = R"("origin":{"name":"kx70d"})";
    const auto hanging = [&](const std::string& via) {
        return R"({"state_topic":"x/hall/state","device":{"identifiers":["x_hall"],"via_device":")" + via + R"("},)" + origin + "}";
    };
    outbox.FoundRetainedConfig("homeassistant/sensor/old_hall/1_Room/config", hanging("old"));
    outbox.FoundRetainedConfig("homeassistant/sensor/lab_hall/1_Room/config", hanging("lab"));
    outbox.FoundRetainedConfig("homeassistant/sensor/foreign_hall/1_Room/config",
                               R"({"device":{"via_device":"old"},"origin":{"name":"zigbee2mqtt"}})");
    EXPECT_TRUE(Drain(outbox).empty()) << "not known as ours yet";
    outbox.FoundRetainedConfig("homeassistant/binary_sensor/lab/connection/config",
                               R"({"device":{"identifiers":["lab"],"serial_number":"kx70d-lab"},)" + origin + "}");
    outbox.FoundRetainedConfig("homeassistant/binary_sensor/old/connection/config",
                               R"({"device":{"identifiers":["old"],"serial_number":"kx70d-test"},)" + origin + "}");
    outbox.FoundRetainedConfig("homeassistant/binary_sensor/old_cellar/connection/config", hanging("old"));
    EXPECT_EQ(Topics(Drain(outbox)),
              (std::vector<std::string>{"homeassistant/binary_sensor/old/connection/config (removed)",
                                        "homeassistant/sensor/old_hall/1_Room/config (removed)",
                                        "homeassistant/binary_sensor/old_cellar/connection/config (removed)"}));
    // Its own device of today is no leftover.
    outbox.FoundRetainedConfig("homeassistant/binary_sensor/kx70/connection/config",
                               R"({"device":{"identifiers":["kx70"],"serial_number":"kx70d-test"},)" + origin + "}");
    EXPECT_TRUE(Drain(outbox).empty());
}

TEST(MqttOutbox, WithoutDiscoveryNoConfigIsEverSent) {
    MqttOutbox outbox(Settings(""), {"1.0", "", "kx70d-test"});
    UnitSnapshot hall = Unit("hall");
    ReadWell(hall, 1000, kRoomCellar);
    outbox.Take(Snapshot({hall}));
    outbox.Reconnected();
    outbox.FoundRetainedConfig(kHallConfig + "3_Attic/config", RetainedConfig("hall"));
    EXPECT_EQ(Topics(Drain(outbox)),
              (std::vector<std::string>{"kx70/availability", "kx70/hall/availability", "kx70/hall/state"}));
    ReadWell(hall, 3000, {{1, "Other", 1.0f, "deg"}});
    outbox.Take(Snapshot({hall}));
    EXPECT_EQ(Topics(Drain(outbox)), (std::vector<std::string>{"kx70/hall/state"}));
}

}  // namespace
