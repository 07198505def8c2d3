// What kx70d's MQTT messages look like and where they go: ids made safe from any sensor name,
// topics read back, the state and the Home Assistant configs as JSON with the keys and types
// an MQTT sensor needs, and the status page's address as the devices link to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "collector/HomeAssistantChecks.h"
#include "collector/mqtt/MqttMessages.h"
#include "collector/mqtt/MqttTopics.h"

namespace {

using kx70::MqttSettings;
using kx70::MqttTopics;
using kx70::SensorValue;
using kx70::TemperatureScale;
using Json = nlohmann::json;
using kx70::test::ExpectHomeAssistantSensor;

// The settings most tests here start from, with both topic prefixes open to change. An empty
// discovery prefix turns discovery off. The host is only filled in: these tests build topics and
// texts and connect to nothing.
MqttSettings Settings(const std::string& prefix = "kx70", const std::string& discovery = "homeassistant") {
    MqttSettings settings;
    settings.host = "127.0.0.1";
    settings.topicPrefix = prefix;
    settings.discoveryPrefix = discovery;
    return settings;
}

// Names a unit may send: blanks, punctuation, wildcards, a NUL, bytes that are not UTF-8,
// long ones, and pairs that become alike once made safe.
const std::vector<std::string> kAwkwardNames = {
    "Room",      "Room 1",         "Room_1",      "Room-1",     "Room/1", "Room+", "Room#", std::string("Room\0x", 6),
    "K\xfc" "che", "K\xc3\xbc" "che", "",            std::string(48, 'a'), std::string(49, 'a'),
    std::string(60, 'a') + "1",   std::string(60, 'a') + "2", "$SYS", "a b", "a_b"};

// 1 to 48 of A-Z, a-z, 0-9, '_' and '-'.
bool IsSafeId(const std::string& id) {
    // Plain ASCII ranges, because std::isalnum depends on the locale and must not be given a
    // negative char, which a byte such as FC is where char is signed.
    const auto safe = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    };
    // The check for empty is needed, as all_of is true for an empty range.
    return !id.empty() && id.size() <= 48 && std::all_of(id.begin(), id.end(), safe);
}

TEST(MqttIds, EveryNameGivesASafeIdOfItsOwn) {
    std::set<std::string> ids;
    for (const std::string& name : kAwkwardNames) {
        const std::string id = kx70::SafeId(name);
        // An empty name gives an empty id, the one result that is no safe id; SensorObject then
        // uses the slot alone.
        if (name.empty()) {
            EXPECT_EQ(id, "");
            continue;
        }
        EXPECT_TRUE(IsSafeId(id)) << id;
        // insert reports whether the id is new. "Room 1" and "Room_1" would both become Room_1 if
        // characters were merely replaced; a changed name therefore gets a hash at its end, and a
        // name that is already safe stays as it is.
        EXPECT_TRUE(ids.insert(id).second) << "two names share " << id;
        EXPECT_EQ(kx70::SafeId(name), id) << "ids must be stable";
    }
    EXPECT_EQ(kx70::SafeId("Room_1"), "Room_1");
    // 48 characters is the longest name kept whole; the names of 49 and 61 in the list have to be
    // shortened and still stay apart.
    EXPECT_EQ(kx70::SafeId(std::string(48, 'a')), std::string(48, 'a'));
    EXPECT_TRUE(kx70::SafeId("Room 1").starts_with("Room_1_"));
    // Ids name entities in Home Assistant for good: the hash must never change.
    EXPECT_EQ(kx70::SafeId("Gew\xc3\xa4" "chshaus"), "Gew__chshaus_aecc7d28");
}

TEST(MqttIds, SensorObjectsAreSlotAndNameAndReadBackFromTheirTopic) {
    const MqttTopics topics(Settings("home/kx70"));
    // Only the first ten characters are compared; what follows them is left open here, and the
    // topics below use CollectorNode() instead of a written-out node.
    EXPECT_EQ(topics.CollectorNode().substr(0, 10), "home_kx70_");  // '/' is no id character
    std::set<std::string> objects;
    for (int slot = 1; slot <= 3; ++slot)
        for (const std::string& name : kAwkwardNames) {
            // The slot comes first, so the same name in two slots gives two objects, and a sensor
            // without a name still has one.
            const std::string object = MqttTopics::SensorObject(slot, name);
            EXPECT_TRUE(objects.insert(object).second) << object;
            const std::string topic = topics.SensorConfig("hall-2", object);
            EXPECT_EQ(topic, "homeassistant/sensor/" + topics.CollectorNode() + "_hall-2/" + object + "/config");
            // The way back from topic to unit and object. The node here contains underscores
            // itself, so the unit cannot be found by cutting at the first underscore.
            const auto place = topics.SensorConfigPlace(topic);
            ASSERT_TRUE(place) << topic;
            EXPECT_EQ(place->unit, "hall-2");
            EXPECT_EQ(place->object, object);
        }
    EXPECT_EQ(MqttTopics::SensorObject(2, "Cellar"), "2_Cellar");
    EXPECT_EQ(MqttTopics::SensorObject(7, ""), "7");
}

TEST(MqttIds, OtherNodesAndTopicsAreNotTakenForOwnConfigs) {
    const MqttTopics topics(Settings());
    // Each topic is off in one place: another node, state instead of config, a binary sensor that
    // is not the connection, an empty unit, one level too many, a dot in the unit's name, another
    // discovery prefix.
    for (const std::string topic :
         {"homeassistant/sensor/other_hall/1_Room/config", "homeassistant/sensor/kx70_hall/1_Room/state",
          "homeassistant/binary_sensor/kx70_hall/1_Room/config", "homeassistant/sensor/kx70_/1_Room/config",
          "homeassistant/sensor/kx70_hall/1_Room/x/config", "homeassistant/sensor/kx70_ha.ll/1_Room/config",
          "ha/sensor/kx70_hall/1_Room/config"})
        EXPECT_FALSE(topics.SensorConfigPlace(topic)) << topic;
}

TEST(MqttTopicsTest, LayoutUnderThePrefixes) {
    const MqttTopics topics(Settings("site/kx70", "ha"));
    EXPECT_EQ(topics.CollectorAvailability(), "site/kx70/availability");
    EXPECT_EQ(topics.UnitAvailability("hall"), "site/kx70/hall/availability");
    EXPECT_EQ(topics.UnitState("hall"), "site/kx70/hall/state");
    EXPECT_EQ(topics.CollectorConfig(), "ha/binary_sensor/" + topics.CollectorNode() + "/connection/config");
    // In MQTT a + stands for exactly one level, so this filter also brings in configs of other
    // programs; SensorConfigPlace sorts those out.
    EXPECT_EQ(topics.SensorConfigFilter(), "ha/sensor/+/+/config");
    EXPECT_TRUE(topics.Discovery());
    EXPECT_FALSE(MqttTopics(Settings("kx70", "")).Discovery());
}

TEST(MqttState, EachSensorBySlotWithItsShortestValueAndUnit) {
    const std::vector<SensorValue> sensors{{1, "Room", 21.3f, "deg"}, {2, "K\xfc" "che", -0.5f, "deg"}, {3, "Humidity", 45.3f, "%"}};
    const Json state = Json::parse(kx70::StateMessage(1797074048123, sensors, TemperatureScale::Celsius));
    EXPECT_EQ(state["time"], "2026-12-12T11:14:08.123Z");
    ASSERT_EQ(state["sensors"].size(), 3u);
    // Parsed JSON is compared, so the order of the keys does not matter; the exact digits are
    // checked as text further down.
    EXPECT_EQ(state["sensors"]["1"], Json::parse(R"({"name":"Room","value":21.3,"unit":"°C","id":"1_Room"})"));
    EXPECT_EQ(state["sensors"]["2"]["id"], kx70::MqttTopics::SensorObject(2, "K\xfc" "che"));
    EXPECT_EQ(state["sensors"]["2"]["name"], "Küche");  // a Latin-1 byte, as the status page shows it
    EXPECT_EQ(state["sensors"]["3"]["unit"], "%");
    // The text, not only the number: 21.3, never 21.299999237060547.
    EXPECT_NE(kx70::StateMessage(0, sensors, TemperatureScale::Celsius).find("\"value\":21.3,"), std::string::npos);
    EXPECT_EQ(Json::parse(kx70::StateMessage(0, sensors, TemperatureScale::Fahrenheit))["sensors"]["1"]["unit"], "°F");
}

TEST(MqttDiscovery, SensorConfigsAreHomeAssistantSensors) {
    const MqttTopics topics(Settings());
    // The version, the status page's address and the host name, which come back as sw_version,
    // configuration_url and serial_number.
    const kx70::DeviceFacts facts{"1.0", "http://kx70.lan:9470/", "kx70d-host"};
    // Slot 2 of a Fahrenheit unit read every 60 s. The percent class is given too, but a
    // temperature must ignore it.
    const Json degrees = Json::parse(kx70::SensorConfigMessage(topics, "hall", {2, "Cellar", 8.0f, "deg"},
                                                               {TemperatureScale::Fahrenheit, "humidity", 60}, facts));
    ExpectHomeAssistantSensor(degrees);
    EXPECT_EQ(degrees["unique_id"], "kx70_hall_2_Cellar");
    EXPECT_EQ(degrees["state_topic"], "kx70/hall/state");
    EXPECT_EQ(degrees["value_template"], "{{ value_json.sensors['2'].value }}");
    EXPECT_EQ(degrees["device_class"], "temperature");
    EXPECT_EQ(degrees["unit_of_measurement"], "°F");
    EXPECT_EQ(degrees["expire_after"], 180) << "three intervals of 60 s";
    // The collector, the unit and the sensor itself can each be offline. The third entry compares
    // the id in the state with this config's own, so when slot 2 is given to another sensor the
    // old entity does not show its values. The "or {}" covers a slot that is missing or null.
    EXPECT_EQ(degrees["availability"],
              Json::parse(R"([{"topic":"kx70/availability"},{"topic":"kx70/hall/availability"},
                              {"topic":"kx70/hall/state","value_template":
                               "{{ 'online' if (value_json.sensors.get('2') or {}).get('id') == '2_Cellar' else 'offline' }}"}])"));
    EXPECT_EQ(degrees["device"]["identifiers"], Json::array({"kx70_hall"}));
    EXPECT_EQ(degrees["device"]["via_device"], "kx70");
    EXPECT_EQ(degrees["device"]["manufacturer"], "KX70");
    EXPECT_EQ(degrees["device"]["model"], "KX70 sensor unit");
    EXPECT_EQ(degrees["device"]["configuration_url"], "http://kx70.lan:9470/");
    EXPECT_EQ(degrees["origin"], Json::parse(R"({"name":"kx70d","sw_version":"1.0"})"));

    // A percentage is humidity unless the unit's settings say otherwise.
    for (const std::string percentClass : {"humidity", "moisture", "battery", ""}) {
        // An unnamed sensor, no interval and no page address: the name falls back to the slot, and
        // the two optional keys must be left out, not written as 0 or as an empty text.
        const Json percent = Json::parse(kx70::SensorConfigMessage(
            topics, "hall", {3, "", 45.0f, "%"}, {TemperatureScale::Celsius, percentClass, 0}, {"1.0", "", "kx70d-host"}));
        ExpectHomeAssistantSensor(percent);
        // value() gives the empty default when the key is absent, so the last class passes when
        // device_class is left out.
        EXPECT_EQ(percent.value("device_class", ""), percentClass);
        EXPECT_EQ(percent["unit_of_measurement"], "%");
        EXPECT_EQ(percent["name"], "Sensor 3");
        EXPECT_FALSE(percent.contains("expire_after")) << "no interval known";
        EXPECT_FALSE(percent["device"].contains("configuration_url"));
    }
}

TEST(MqttDiscovery, EveryUnitHasItsConnectionAsABinarySensorOfItsDevice) {
    const MqttTopics topics(Settings());
    const Json config = Json::parse(kx70::UnitConnectionConfigMessage(topics, "hall", {"1.0", "", "kx70d-host"}));
    // Same node as the unit's sensors, but under binary_sensor. The id "connection" has no slot
    // number in front, so it cannot equal a sensor's object.
    EXPECT_EQ(topics.UnitConfig("hall", MqttTopics::kConnectionObject), "homeassistant/binary_sensor/kx70_hall/connection/config");
    EXPECT_EQ(config["state_topic"], "kx70/hall/availability");
    EXPECT_EQ(config["payload_on"], "online");
    EXPECT_EQ(config["payload_off"], "offline");
    EXPECT_EQ(config["device_class"], "connectivity");
    EXPECT_EQ(config["unique_id"], "kx70_hall_connection");
    EXPECT_EQ(config["availability"], Json::parse(R"([{"topic":"kx70/availability"}])"));
    EXPECT_EQ(config["device"]["identifiers"], Json::array({"kx70_hall"})) << "the same device as the unit's sensors";
    EXPECT_EQ(config["origin"]["name"], "kx70d");
    // The connection's config is recognised as the collector's own although it is no sensor. The
    // last line shows that the object and the component must fit together: the same object under
    // sensor is refused.
    const auto place = topics.SensorConfigPlace("homeassistant/binary_sensor/kx70_hall/connection/config");
    ASSERT_TRUE(place);
    EXPECT_EQ(place->unit, "hall");
    EXPECT_EQ(place->object, MqttTopics::kConnectionObject);
    EXPECT_FALSE(topics.SensorConfigPlace("homeassistant/sensor/kx70_hall/connection/config"));
}

TEST(MqttDiscovery, CollectorIsADeviceWithItsConnection) {
    const MqttTopics topics(Settings());
    const Json config = Json::parse(kx70::CollectorConfigMessage(topics, {"1.0", "", "kx70d-host"}));
    EXPECT_EQ(config["state_topic"], "kx70/availability");
    EXPECT_EQ(config["payload_on"], "online");
    EXPECT_EQ(config["payload_off"], "offline");
    EXPECT_EQ(config["device_class"], "connectivity");
    EXPECT_EQ(config["device"]["identifiers"], Json::array({"kx70"}));  // what the units' via_device names
    EXPECT_EQ(config["device"]["sw_version"], "1.0");
    EXPECT_EQ(config["device"]["manufacturer"], "KX70");
    EXPECT_EQ(config["device"]["serial_number"], "kx70d-host");
    EXPECT_EQ(config["origin"]["name"], "kx70d");
}

TEST(MqttTopicsTest, ShardsHaveTheirOwnNodeAndAvailabilityAndOwnOnlyTheirUnits) {
    for (int index = 0; index < 3; ++index) {
        // The index counts from 0, so three shards are 0, 1 and 2.
        const MqttTopics topics(Settings(), kx70::Shard{index, 3});
        const std::string k = std::to_string(index);
        EXPECT_EQ(topics.CollectorAvailability(), "kx70/shard/" + k + "/availability");
        EXPECT_EQ(topics.CollectorNode(), "kx70-shard-" + k);
        EXPECT_EQ(topics.UnitNode("hall"), "kx70_hall") << "a unit's device is the same whichever shard reads it";
        // Two of the names look like parts of a shard's own node or topic. For each unit
        // ShardOfUnit gives one index, so over the three rounds exactly one shard owns it.
        for (const std::string unit : {"hall", "cellar", "attic", "shard-0", "shard_1"})
            EXPECT_EQ(topics.OwnsUnit(unit), kx70::ShardOfUnit(unit, 3) == index) << unit;
    }
    EXPECT_EQ(MqttTopics(Settings()).CollectorAvailability(), "kx70/availability");
}

// One row for StatusPageUrl; an empty expected text means that no link is given.
struct UrlCase {
    std::string name;
    // The address from the settings, empty when none is set. As a member's name, override is an
    // ordinary identifier in C++.
    std::string override;
    std::string listenHost;
    std::string hostName;
    std::string expected;
};

void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.name; }

class StatusPageUrlTable : public ::testing::TestWithParam<UrlCase> {};

TEST_P(StatusPageUrlTable, LinksOnlyWhereOthersCanOpenIt) {
    MqttSettings settings = Settings();
    settings.configurationUrl = GetParam().override;
    EXPECT_EQ(kx70::StatusPageUrl(settings, GetParam().listenHost, 9470, GetParam().hostName), GetParam().expected);
}

// A loopback address can only be opened on the machine itself, so it gives no link. A wildcard
// address names no host, so the host name takes its place, unless it cannot stand in a URL, as "my
// box" with its blank. An IPv6 address needs brackets to keep its colons apart from the port. A
// configured address is used as it is, even when listening on loopback.
INSTANTIATE_TEST_SUITE_P(
    Rows, StatusPageUrlTable,
    ::testing::Values(UrlCase{"loopback", "", "127.0.0.1", "box", ""}, UrlCase{"loopback_v6", "", "::1", "box", ""},
                      UrlCase{"loopback_name", "", "localhost", "box", ""},
                      UrlCase{"wildcard_v4", "", "0.0.0.0", "box.lan", "http://box.lan:9470/"},
                      UrlCase{"wildcard_v6", "", "::", "box", "http://box:9470/"},
                      UrlCase{"wildcard_unusable_host_name", "", "0.0.0.0", "my box", ""},
                      UrlCase{"address", "", "192.168.1.5", "box", "http://192.168.1.5:9470/"},
                      UrlCase{"address_v6", "", "fd00::5", "box", "http://[fd00::5]:9470/"},
                      UrlCase{"given", "https://kx70.example/", "127.0.0.1", "box", "https://kx70.example/"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
