// kx70d's MQTT output through the real program, a real mosquitto broker and real subscribers:
// discovery configs, states and availability as Home Assistant takes them, the last will,
// a broker away for half a minute, TLS and passwords right and wrong, sensors that change,
// and what a restart leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <poll.h>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "collector/HomeAssistantChecks.h"
#include "collector/Kx70dProcess.h"
#include "collector/LoopbackUnits.h"
#include "collector/MosquittoBroker.h"
#include "collector/MqttSubscriber.h"
#include "collector/ProcessMemory.h"
#include "collector/ScriptedBroker.h"
#include "collector/config/Shard.h"
#include "collector/mqtt/MqttPublisher.h"
#include "support/ScriptedHttpServer.h"
#include "support/TemporaryFolder.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;
using kx70::test::HttpAnswer;
using kx70::test::Kx70d;
using kx70::test::MosquittoBroker;
using kx70::test::MqttSubscriber;
using kx70::test::ReadsSeries;
using kx70::test::Retained;
using kx70::test::ScriptedHttpServer;
using kx70::test::SimulatedUnit;
using kx70::test::TemporaryFolder;
using Sensors = std::vector<std::pair<std::string, std::string>>;
using Kept = std::map<std::string, std::string>;

// A unit's document with these sensors, names and values as the unit writes them.
std::string Document(const Sensors& sensors) {
    std::string document = "<?xml version=\"1.0\"?>\r\n<Unit>\r\n<Sensors>\r\n";
    for (const auto& [name, value] : sensors) document += "<Name>" + name + "</Name>\r\n<Temper>" + value + "</Temper>\r\n";
    return document + "</Sensors>\r\n</Unit>\r\n";
}

void Serve(ScriptedHttpServer& unit, const Sensors& sensors) { unit.Play({HttpAnswer("200 OK", Document(sensors))}); }

// kx70d's configuration: each unit read every second, and the [MQTT] section's lines.
std::string WriteConfig(const TemporaryFolder& folder, const std::vector<std::pair<std::string, std::string>>& units,
                        const std::string& mqtt) {
    const std::string path = folder.Path() + "/kx70d.conf";
    std::ofstream file(path);
    file << "[Collector]\nInterval=1\n";
    for (const auto& [name, address] : units) file << "[Unit " << name << "]\nAddress=" << address << "\n";
    file << "[MQTT]\n" << mqtt;
    return path;
}

Kx70d Start(const std::string& config, const std::vector<std::string>& more = {}) {
    std::vector<std::string> args{"--config", config};
    args.insert(args.end(), more.begin(), more.end());
    return Kx70d(args);
}

// Waits for holds() while taking in kx70d's journal; false when the bound passed first.
bool Eventually(Kx70d& kx70d, const std::function<bool()>& holds, std::chrono::milliseconds bound) {
    const auto deadline = Clock::now() + bound;
    while (!holds()) {
        if (Clock::now() >= deadline) return false;
        kx70d.Pump(100ms);
    }
    return true;
}

// The retained messages under filter once holds() is true of them; the last seen otherwise.
Kept RetainedWhen(Kx70d& kx70d, const MosquittoBroker& broker, const std::string& filter,
                  const std::function<bool(const Kept&)>& holds, std::chrono::milliseconds bound = 20s) {
    Kept kept;
    Eventually(kx70d, [&] { return holds(kept = Retained(broker.PlainPort(), filter)); }, bound);
    return kept;
}

// The last payload the subscriber got on topic, "" before any.
std::string Last(const MqttSubscriber& subscriber, const std::string& topic) {
    const std::vector<std::string> payloads = subscriber.On(topic);
    return payloads.empty() ? std::string() : payloads.back();
}

std::set<std::string> Topics(const Kept& kept) {
    std::set<std::string> topics;
    for (const auto& [topic, payload] : kept) topics.insert(topic);
    return topics;
}

std::int64_t UnixMsNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// "2026-12-15T11:34:08.123Z" as Unix milliseconds.
std::int64_t UnixMsOf(const std::string& time) {
    std::tm utc{};
    strptime(time.c_str(), "%Y-%m-%dT%H:%M:%S", &utc);
    return static_cast<std::int64_t>(timegm(&utc)) * 1000 + std::stoi(time.substr(20, 3));
}

const std::string kSensorConfigs = "homeassistant/sensor/";

TEST(Kx70dMqtt, DiscoveryStatesAndAvailabilityFollowTheUnits) {
    MosquittoBroker broker;
    MqttSubscriber live(broker.PlainPort(), {"#"});
    SimulatedUnit hall({"--sensors", "3", "--percent"});
    ScriptedHttpServer cellar;
    Serve(cellar, {{"Floor", "12.5"}});
    TemporaryFolder folder;
    Kx70d kx70d = Start(WriteConfig(folder, {{"hall", hall.Address()}, {"cellar", cellar.Address()}},
                                    "Broker=" + broker.BrokerUrl() + "\n"));

    // One retained config per sensor, one per unit for its connection, and kx70d's own.
    const Kept configs = RetainedWhen(kx70d, broker, "homeassistant/#", [](const Kept& kept) { return kept.size() == 7; });
    ASSERT_EQ(Topics(configs),
              (std::set<std::string>{"homeassistant/binary_sensor/kx70/connection/config",
                                     "homeassistant/binary_sensor/kx70_cellar/connection/config",
                                     "homeassistant/binary_sensor/kx70_hall/connection/config",
                                     kSensorConfigs + "kx70_cellar/1_Floor/config", kSensorConfigs + "kx70_hall/1_Room/config",
                                     kSensorConfigs + "kx70_hall/2_Cellar/config",
                                     kSensorConfigs + "kx70_hall/3_Humidity/config"}))
        << kx70d.Err();
    std::set<std::string> uniqueIds;
    for (const auto& [topic, payload] : configs) {
        if (!topic.starts_with(kSensorConfigs)) continue;
        const Json config = Json::parse(payload);
        kx70::test::ExpectHomeAssistantSensor(config);
        uniqueIds.insert(config["unique_id"].get<std::string>());
        const std::string unit = topic.find("kx70_hall") != std::string::npos ? "hall" : "cellar";
        EXPECT_EQ(config["state_topic"], "kx70/" + unit + "/state");
        EXPECT_EQ(config["device"]["identifiers"], Json::array({"kx70_" + unit}));
        EXPECT_EQ(config["unit_of_measurement"], topic.find("Humidity") != std::string::npos ? "%" : "°C");
        EXPECT_FALSE(config["device"].contains("configuration_url")) << "the status page listens on loopback only";
    }
    EXPECT_EQ(uniqueIds.size(), 4u);

    // A state per good read, each newer than the one before, with every sensor a config names.
    ASSERT_TRUE(Eventually(kx70d, [&] { return live.On("kx70/hall/state").size() >= 3; }, 10s)) << kx70d.Err();
    std::int64_t previous = 0;
    for (const std::string& payload : live.On("kx70/hall/state")) {
        const Json state = Json::parse(payload);
        const std::int64_t time = UnixMsOf(state["time"]);
        EXPECT_GT(time, previous);
        previous = time;
        ASSERT_EQ(state["sensors"].size(), 3u) << payload;
        EXPECT_EQ(state["sensors"]["3"]["name"], "Humidity");
        EXPECT_EQ(state["sensors"]["3"]["unit"], "%");
        EXPECT_TRUE(state["sensors"]["1"]["value"].is_number());
    }
    EXPECT_EQ(live.On("kx70/availability"), std::vector<std::string>{"online"});
    EXPECT_EQ(live.On("kx70/cellar/availability"), std::vector<std::string>{"online"});

    // The cellar goes down and comes back.
    cellar.Play({kx70::test::ScriptedAnswer{false, "", kx70::test::ScriptedAnswer::Then::Reset}});
    ASSERT_TRUE(Eventually(kx70d, [&] { return Last(live, "kx70/cellar/availability") == "offline"; }, 10s));
    EXPECT_EQ(Retained(broker.PlainPort(), "kx70/cellar/availability").at("kx70/cellar/availability"), "offline");
    Serve(cellar, {{"Floor", "12.5"}});
    ASSERT_TRUE(Eventually(kx70d, [&] { return Last(live, "kx70/cellar/availability") == "online"; }, 10s));
    EXPECT_EQ(live.On("kx70/cellar/availability"), (std::vector<std::string>{"online", "offline", "online"}));

    // Every good read has its state, and no state lacks its read: a state goes out after its
    // read is counted, so the states of the reads one scrape counted all arrive, and by a later
    // scrape no more states have arrived than reads were counted.
    const double goodReads = kx70d.Count(ReadsSeries("hall", "ok"));
    EXPECT_TRUE(Eventually(kx70d, [&] { return static_cast<double>(live.On("kx70/hall/state").size()) >= goodReads; }, 10s))
        << live.On("kx70/hall/state").size() << " states for " << goodReads << " good reads";
    const double statesSeen = static_cast<double>(live.On("kx70/hall/state").size());
    EXPECT_LE(statesSeen, kx70d.Count(ReadsSeries("hall", "ok")));

    // A clean stop says offline itself.
    kx70d.Process().Signal(SIGTERM);
    EXPECT_EQ(kx70d.Process().WaitForExit(10s), 0);
    EXPECT_EQ(Retained(broker.PlainPort(), "kx70/availability").at("kx70/availability"), "offline");
    EXPECT_EQ(kx70d.JournalLines("MQTT:").size(), 1u) << kx70d.Err();
}

TEST(Kx70dMqtt, AKilledKx70dGoesOfflineByItsLastWill) {
    MosquittoBroker broker;
    MqttSubscriber live(broker.PlainPort(), {"kx70/availability"});
    ScriptedHttpServer hall;
    Serve(hall, {{"Room", "21.5"}});
    TemporaryFolder folder;
    Kx70d kx70d = Start(WriteConfig(folder, {{"hall", hall.Address()}}, "Broker=" + broker.BrokerUrl() + "\n"));
    ASSERT_TRUE(Eventually(kx70d, [&] { return live.On("kx70/availability") == std::vector<std::string>{"online"}; }, 10s));
    kx70d.Process().Signal(SIGKILL);
    ASSERT_TRUE(live.WaitFor([](const auto& messages) { return !messages.empty() && messages.back().payload == "offline"; }, 10s));
    EXPECT_EQ(Retained(broker.PlainPort(), "kx70/availability").at("kx70/availability"), "offline");
}

TEST(Kx70dMqtt, ABrokerAwayForHalfAMinuteCostsNoReadAndGetsEverythingBack) {
    MosquittoBroker broker;
    SimulatedUnit hall({"--sensors", "2"});
    SimulatedUnit cellar({"--sensors", "1"});
    TemporaryFolder folder;
    Kx70d kx70d = Start(WriteConfig(folder, {{"hall", hall.Address()}, {"cellar", cellar.Address()}},
                                    "Broker=" + broker.BrokerUrl() + "\n"));
    const auto everything = [](const Kept& kept) {
        return kept.contains("kx70/hall/state") && kept.contains("kx70/cellar/state") &&
               kept.contains("kx70/cellar/availability") && kept.contains("homeassistant/sensor/kx70_hall/2_Cellar/config");
    };
    ASSERT_TRUE(everything(RetainedWhen(kx70d, broker, "#", everything))) << kx70d.Err();
    const std::string before = kx70d.Scrape();
    const auto scrapedBefore = Clock::now();

    broker.Stop();
    const std::int64_t stoppedAt = UnixMsNow();
    ASSERT_TRUE(Eventually(kx70d, [&] { return !kx70d.JournalLines("MQTT: lost the connection").empty(); }, 10s));
    // The broker stays away for the 30 s this case is about, while kx70d reads on.
    Eventually(kx70d, [&] { return Clock::now() - scrapedBefore >= 30s; }, 31s);
    broker.Start();

    // A broker without persistence starts empty: all it holds now, kx70d sent again.
    const Kept back = RetainedWhen(kx70d, broker, "#", everything, 45s);
    ASSERT_TRUE(everything(back)) << kx70d.Err();
    EXPECT_EQ(back.at("kx70/availability"), "online");
    EXPECT_GT(UnixMsOf(Json::parse(back.at("kx70/hall/state"))["time"]), stoppedAt) << "the latest state, not the old one";
    const std::string after = kx70d.Scrape();
    const double seconds = std::chrono::duration<double>(Clock::now() - scrapedBefore).count();

    for (const std::string unit : {"hall", "cellar"}) {
        const double reads = Kx70d::ValueIn(after, ReadsSeries(unit, "ok")).value_or(0) -
                             Kx70d::ValueIn(before, ReadsSeries(unit, "ok")).value_or(0);
        EXPECT_GE(reads, std::floor(seconds) - 1) << unit << " over " << seconds << " s";
        EXPECT_EQ(Kx70d::ValueIn(after, ReadsSeries(unit, "skipped_busy")), 0) << unit;
        EXPECT_EQ(Kx70d::ValueIn(after, ReadsSeries(unit, "skipped_late")), 0) << unit;
    }
    // One line when it went, at most one while it stayed away, one when it was back.
    EXPECT_EQ(kx70d.JournalLines("MQTT: lost the connection").size(), 1u) << kx70d.Err();
    EXPECT_LE(kx70d.JournalLines("MQTT: cannot connect").size(), 1u) << kx70d.Err();
    EXPECT_EQ(kx70d.JournalLines("MQTT: connected to " + broker.BrokerUrl() + " again").size(), 1u) << kx70d.Err();
    ::testing::Test::RecordProperty("seconds", std::to_string(seconds));
}

// Rows: kx70d at a TLS listener that asks for a password, with the right credentials and
// CA, a wrong password, and no CA file (the system's store does not know the test's
// certificate).
struct TlsCase {
    std::string name;
    std::string password;
    bool caFile;
    std::string journal;  // kx70d's one MQTT line
};

void PrintTo(const TlsCase& c, std::ostream* os) { *os << c.name; }

class Kx70dMqtts : public ::testing::TestWithParam<TlsCase> {};

TEST_P(Kx70dMqtts, ConnectsOnlyWithTheRightCertificateAndPasswordAndSaysSoOnce) {
    const TlsCase& c = GetParam();
    MosquittoBroker broker({true, "kx70d", "right"});
    ScriptedHttpServer hall;
    Serve(hall, {{"Room", "21.5"}});
    TemporaryFolder folder;
    const std::string passwordFile = folder.Path() + "/mqtt-password";
    std::ofstream(passwordFile) << c.password << "\n";
    ::chmod(passwordFile.c_str(), 0600);
    Kx70d kx70d = Start(WriteConfig(folder, {{"hall", hall.Address()}},
                                    "Broker=" + broker.BrokerUrl() + "\nUsername=kx70d\nPasswordFile=mqtt-password\n" +
                                        (c.caFile ? "CAFile=" + broker.CaFile() + "\n" : "")));
    if (c.password == "right" && c.caFile) {
        const Kept kept = RetainedWhen(kx70d, broker, "kx70/#", [](const Kept& k) { return k.contains("kx70/hall/state"); });
        EXPECT_TRUE(kept.contains("kx70/hall/state")) << kx70d.Err();
    } else {
        // Three attempts at the growing waits of 1 and 2 s.
        const std::string attempt = "on port " + std::to_string(broker.Port()) + ".";
        const auto attempts = [&] {
            std::size_t count = 0;
            const std::string log = broker.Log();
            for (auto at = log.find(attempt); at != std::string::npos; at = log.find(attempt, at + 1)) ++count;
            return count;
        };
        ASSERT_TRUE(Eventually(kx70d, [&] { return attempts() >= 3; }, 15s)) << broker.Log();
        EXPECT_TRUE(Retained(broker.PlainPort(), "kx70/#").empty()) << "nothing got through";
    }
    const std::vector<std::string> lines = kx70d.JournalLines("MQTT:");
    ASSERT_EQ(lines.size(), 1u) << kx70d.Err();
    EXPECT_NE(lines[0].find(c.journal), std::string::npos) << lines[0];
    EXPECT_EQ(kx70d.Err().find(c.password), std::string::npos) << "a secret in the journal";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Kx70dMqtts,
    ::testing::Values(TlsCase{"right_password_and_ca", "right", true, "<6>kx70d: MQTT: connected to mqtts://127.0.0.1:"},
                      TlsCase{"wrong_password", "wrong", true,
                              "refused the connection (Connection Refused: not authorised.): check Username and PasswordFile"},
                      TlsCase{"certificate_not_trusted", "right", false, "certificate verify failed"}),
    [](const auto& info) { return info.param.name; });

TEST(Kx70dMqtt, ASensorRenamedOrRemovedStaysAsUnavailableAndTheNewOneIsAnnounced) {
    MosquittoBroker broker;
    ScriptedHttpServer hall;
    Serve(hall, {{"Room", "21.5"}, {"Cellar", "8.0"}, {"Attic", "30.0"}});
    TemporaryFolder folder;
    Kx70d kx70d = Start(WriteConfig(folder, {{"hall", hall.Address()}}, "Broker=" + broker.BrokerUrl() + "\n"));
    const std::string configs = kSensorConfigs + "kx70_hall/+/config";
    const auto only = [&](std::set<std::string> objects) {
        std::set<std::string> topics;
        for (const std::string& object : objects) topics.insert(kSensorConfigs + "kx70_hall/" + object + "/config");
        return [topics](const Kept& kept) { return Topics(kept) == topics; };
    };
    ASSERT_TRUE(only({"1_Room", "2_Cellar", "3_Attic"})(RetainedWhen(kx70d, broker, configs, only({"1_Room", "2_Cellar", "3_Attic"}))));

    MqttSubscriber live(broker.PlainPort(), {configs, "kx70/hall/state"});
    Serve(hall, {{"Room", "21.5"}, {"Basement", "8.0"}});
    const auto basement = only({"1_Room", "2_Basement", "2_Cellar", "3_Attic"});
    const Kept kept = RetainedWhen(kx70d, broker, configs, basement);
    ASSERT_TRUE(basement(kept)) << kx70d.Err();
    EXPECT_EQ(Json::parse(kept.at(kSensorConfigs + "kx70_hall/2_Basement/config"))["name"], "Basement");
    // The gone ones keep their configs, unchanged and never emptied, while the states no longer
    // carry their ids: what their availability templates test.
    for (const std::string object : {"2_Cellar", "3_Attic"}) {
        const std::vector<std::string> payloads = live.On(kSensorConfigs + "kx70_hall/" + object + "/config");
        ASSERT_EQ(payloads.size(), 1u) << object;
        const Json config = Json::parse(payloads[0]);
        EXPECT_EQ(config["unique_id"], "kx70_hall_" + object);
        EXPECT_NE(config["availability"][2]["value_template"].get<std::string>().find("== '" + object + "'"), std::string::npos);
    }
    ASSERT_TRUE(Eventually(kx70d, [&] {
        const std::string state = Last(live, "kx70/hall/state");
        return !state.empty() && Json::parse(state)["sensors"]["2"]["id"] == "2_Basement";
    }, 10s));
    const Json state = Json::parse(Last(live, "kx70/hall/state"));
    EXPECT_FALSE(state["sensors"].contains("3"));
}

TEST(Kx70dMqtt, ARestartClearsWhatTheLastRunLeftOfGoneUnitsAndSensors) {
    MosquittoBroker broker;
    ScriptedHttpServer hall, old;
    Serve(hall, {{"Room", "21.5"}, {"Cellar", "8.0"}});
    Serve(old, {{"Floor", "12.0"}});
    TemporaryFolder folder;
    const std::string mqtt = "Broker=" + broker.BrokerUrl() + "\n";
    // The unit gone from the file leaves nothing; the sensor gone from its document keeps its
    // config for the stated time.
    const auto gone = [](const Kept& kept) {
        for (const auto& [topic, payload] : kept)
            if (topic.find("old") != std::string::npos) return false;
        return kept.contains(kSensorConfigs + "kx70_hall/1_Room/config") &&
               kept.contains(kSensorConfigs + "kx70_hall/2_Cellar/config") && kept.contains("kx70/hall/state");
    };
    {
        Kx70d first = Start(WriteConfig(folder, {{"hall", hall.Address()}, {"old", old.Address()}}, mqtt));
        const Kept kept = RetainedWhen(first, broker, "#", [](const Kept& k) { return k.size() == 11; });
        ASSERT_TRUE(kept.contains("kx70/old/state") && kept.contains(kSensorConfigs + "kx70_old/1_Floor/config")) << first.Err();
        first.Process().Signal(SIGTERM);
        ASSERT_EQ(first.Process().WaitForExit(10s), 0);
    }
    Serve(hall, {{"Room", "21.5"}});
    Kx70d second = Start(WriteConfig(folder, {{"hall", hall.Address()}}, mqtt));
    const Kept kept = RetainedWhen(second, broker, "#", gone);
    EXPECT_TRUE(gone(kept)) << second.Err();
    // kx70d's availability and config, the hall's connection, its two configs, availability and state
    EXPECT_EQ(kept.size(), 7u);
}


// Three shards on one file with one [MQTT] section: each its own client and availability, each
// unit announced once by its own shard, nothing of another shard's removed, and a shard that
// stops takes down only its own units.
TEST(Kx70dMqtt, ShardsOnOneFileEachSpeakForTheirOwnUnits) {
    constexpr int kShards = 3;
    MosquittoBroker broker;
    MqttSubscriber live(broker.PlainPort(), {"#"});
    SimulatedUnit unit({"--sensors", "1"});
    std::vector<std::pair<std::string, std::string>> units;
    for (int i = 0; i < 12; ++i) units.emplace_back("u" + std::to_string(i), unit.Address());
    TemporaryFolder folder;
    const std::string config = WriteConfig(folder, units, "Broker=" + broker.BrokerUrl() + "\n");
    std::vector<Kx70d> shards;
    for (int k = 0; k < kShards; ++k) shards.push_back(Start(config, {"--shard", std::to_string(k) + "/3"}));

    const auto configTopic = [](const std::string& name) { return kSensorConfigs + "kx70_" + name + "/1_Room/config"; };
    const auto everyUnitAnnounced = [&](const Kept& kept) {
        for (const auto& [name, address] : units)
            if (!kept.contains(configTopic(name)) || !kept.contains("kx70/" + name + "/state")) return false;
        for (int k = 0; k < kShards; ++k)
            if (!kept.contains("homeassistant/binary_sensor/kx70-shard-" + std::to_string(k) + "/connection/config"))
                return false;
        return true;
    };
    const Kept kept = RetainedWhen(shards[0], broker, "#", everyUnitAnnounced);
    ASSERT_TRUE(everyUnitAnnounced(kept)) << shards[0].Err() << shards[1].Err() << shards[2].Err();
    for (const auto& [name, address] : units) {
        const int owner = kx70::ShardOfUnit(name, kShards);
        const std::string shardAvailability = "kx70/shard/" + std::to_string(owner) + "/availability";
        const Json announced = Json::parse(kept.at(configTopic(name)));
        EXPECT_EQ(announced["availability"][0]["topic"], shardAvailability) << name;
        EXPECT_EQ(announced["device"]["via_device"], "kx70-shard-" + std::to_string(owner)) << name;
        EXPECT_EQ(live.On(configTopic(name)).size(), 1u) << name << " announced once, by its own shard";
    }
    for (const auto& message : live.Messages())
        EXPECT_FALSE(message.topic.starts_with("homeassistant/") && message.payload.empty()) << message.topic;
    EXPECT_FALSE(kept.contains("kx70/availability")) << "no shard speaks for the whole fleet";
    const std::string log = broker.Log();
    EXPECT_EQ(log.find("already connected"), std::string::npos) << log;
    for (int k = 0; k < kShards; ++k)
        EXPECT_NE(log.find("as " + kx70::MqttPublisher::DefaultClientId() + "-shard-" + std::to_string(k)), std::string::npos);

    shards[1].Process().Signal(SIGTERM);
    ASSERT_EQ(shards[1].Process().WaitForExit(10s), 0);
    const Kept after = Retained(broker.PlainPort(), "kx70/shard/+/availability");
    EXPECT_EQ(after, (Kept{{"kx70/shard/0/availability", "online"},
                           {"kx70/shard/1/availability", "offline"},
                           {"kx70/shard/2/availability", "online"}}));
}

// A broker (or anyone on the way to a plain mqtt:// one) announces a packet of 256 MiB after
// its CONNACK and streams it: kx70d drops the connection at the header, says why, and holds
// no more memory than before.
TEST(Kx70dMqtt, APacketAnnouncedLargerThanTheBoundDropsTheConnectionAtItsHeader) {
    std::atomic<long> streamed{0};
    kx70::test::ScriptedBroker broker([&](int fd, const std::atomic<bool>& stopping) {
        // PUBLISH, QoS 0, remaining length 268,435,455: the largest MQTT can announce.
        if (!kx70::test::ScriptedBroker::SendAll(fd, std::string("\x30\xff\xff\xff\x7f", 5), stopping)) return;
        const std::string chunk(1 << 20, 'x');
        for (int i = 0; i < 250 && kx70::test::ScriptedBroker::SendAll(fd, chunk, stopping); ++i) streamed += 1;
    });
    ScriptedHttpServer hall;
    Serve(hall, {{"Room", "21.5"}});
    TemporaryFolder folder;
    Kx70d kx70d = Start(WriteConfig(folder, {{"hall", hall.Address()}}, "Broker=" + broker.BrokerUrl() + "\n"));
    const long peakBefore = kx70::test::PeakKiB(kx70d.Process().Pid());
    ASSERT_TRUE(Eventually(kx70d, [&] { return !kx70d.JournalLines("MQTT: lost the connection").empty(); }, 20s))
        << kx70d.Err();
    const std::vector<std::string> lost = kx70d.JournalLines("MQTT: lost the connection");
    EXPECT_NE(lost[0].find("the broker announced a packet of 268435460 bytes, more than the 1048576 kx70d takes"),
              std::string::npos)
        << lost[0];
    const long peakAfter = kx70::test::PeakKiB(kx70d.Process().Pid());
    EXPECT_LE(peakAfter - peakBefore, 32 * 1024) << "VmHWM " << peakBefore << " → " << peakAfter << " KiB";
    EXPECT_LT(streamed.load(), 250) << "the broker streamed it all: nothing dropped the connection";
    EXPECT_TRUE(kx70d.WaitForCount(ReadsSeries("hall", "ok"), 2, 10s)) << "the reads go on";
}

// A broker that accepts every connection and then sends garbage: each connection dies at once,
// so the waits between attempts grow as after a refusal, and the journal tells it once, not
// twice per attempt.
TEST(Kx70dMqtt, ConnectionsThatDieSoonAfterTheirConnackBackOffAsFailures) {
    kx70::test::ScriptedBroker broker([](int fd, const std::atomic<bool>& stopping) {
        // A packet of the reserved type 15, then the connection held open until the peer goes.
        kx70::test::ScriptedBroker::SendAll(fd, std::string("\xf0\x00", 2), stopping);
        char byte;
        while (!stopping) {
            pollfd wait{fd, POLLIN, 0};
            if (::poll(&wait, 1, 100) > 0 && ::recv(fd, &byte, 1, 0) <= 0) return;
        }
    });
    ScriptedHttpServer hall;
    Serve(hall, {{"Room", "21.5"}});
    TemporaryFolder folder;
    Kx70d kx70d = Start(WriteConfig(folder, {{"hall", hall.Address()}}, "Broker=" + broker.BrokerUrl() + "\n"));
    // Attempts at 0, 1, 3, 7 and 15 s: the fifth is the event that ends the watch.
    ASSERT_TRUE(Eventually(kx70d, [&] { return broker.Accepted().size() >= 5; }, 25s)) << kx70d.Err();
    const auto accepted = broker.Accepted();
    for (std::size_t i = 2; i < accepted.size(); ++i) {
        const double gap = std::chrono::duration<double>(accepted[i] - accepted[i - 1]).count();
        const double before = std::chrono::duration<double>(accepted[i - 1] - accepted[i - 2]).count();
        EXPECT_GE(gap, 1.5 * before) << "attempt " << i;
    }
    const std::vector<std::string> lines = kx70d.JournalLines("MQTT:");
    EXPECT_LE(lines.size(), 3u) << kx70d.Err();
    for (const std::string& line : lines) EXPECT_EQ(line.find("Success"), std::string::npos) << line;
    EXPECT_NE(kx70d.Err().find("A network protocol error occurred"), std::string::npos) << kx70d.Err();
}
// A TopicPrefix changed between two runs: the second run finds the configs the first left
// under the old one by its own old device and removes them all, and a never-read unit is a
// device with its connection from the start.
TEST(Kx70dMqtt, ARestartUnderAnotherTopicPrefixClearsTheOldPrefixsConfigs) {
    MosquittoBroker broker;
    ScriptedHttpServer hall;
    Serve(hall, {{"Room", "21.5"}});
    TemporaryFolder folder;
    const std::vector<std::pair<std::string, std::string>> units{{"hall", hall.Address()}, {"silent", "127.0.0.1:9"}};
    const std::string mqtt = "Broker=" + broker.BrokerUrl() + "\nClientId=kx70d-prefix-test\n";
    const auto configsUnder = [](const Kept& kept, const std::string& node) {
        std::size_t count = 0;
        for (const auto& [topic, payload] : kept) count += topic.find("/" + node) != std::string::npos ? 1 : 0;
        return count;
    };
    {
        Kx70d first = Start(WriteConfig(folder, units, mqtt + "TopicPrefix=old\n"));
        // kx70d's own, the hall's connection and sensor, the silent unit's connection.
        const Kept kept = RetainedWhen(first, broker, "homeassistant/#", [&](const Kept& k) { return configsUnder(k, "old") == 4; });
        ASSERT_EQ(configsUnder(kept, "old"), 4u) << first.Err();
        EXPECT_TRUE(kept.contains("homeassistant/binary_sensor/old_silent/connection/config"));
        first.Process().Signal(SIGTERM);
        ASSERT_EQ(first.Process().WaitForExit(10s), 0);
    }
    Kx70d second = Start(WriteConfig(folder, units, mqtt + "TopicPrefix=new\n"));
    const auto moved = [&](const Kept& k) { return configsUnder(k, "old") == 0 && configsUnder(k, "new") == 4; };
    const Kept kept = RetainedWhen(second, broker, "homeassistant/#", moved);
    EXPECT_TRUE(moved(kept)) << second.Err();
}

// MQTT's state as the dashboard's units API gives it, read from the running kx70d.
Json MqttInUnitsApi(const Kx70d& kx70d) {
    const kx70::test::FetchResult answer =
        kx70::test::Fetch("http://127.0.0.1:" + std::to_string(kx70d.MetricsPort()) + "/api/v1/units");
    return Json::parse(answer.body, nullptr, false).value("mqtt", Json());
}

// The MQTT output's own health in the metrics and the units API, through the real program:
// connected with messages taken while the broker is there, not connected with the time of
// the loss and why once it is gone.
TEST(Kx70dMqtt, ItsConnectionAndMessagesShowInTheMetricsAndTheUnitsApi) {
    MosquittoBroker broker;
    ScriptedHttpServer hall;
    Serve(hall, {{"Room", "21.5"}});
    TemporaryFolder folder;
    Kx70d kx70d = Start(WriteConfig(folder, {{"hall", hall.Address()}}, "Broker=" + broker.BrokerUrl() + "\n"));
    ASSERT_TRUE(kx70d.WaitForCount("kx70_mqtt_connected", 1, 10s)) << kx70d.Err();
    ASSERT_TRUE(kx70d.WaitForCount("kx70_mqtt_messages_sent_total", 4, 10s)) << kx70d.Scrape();
    EXPECT_EQ(kx70d.Count("kx70_mqtt_messages_failed_total"), 0);
    EXPECT_EQ(kx70d.Count("kx70_mqtt_last_connect_failure_timestamp_seconds"), 0);
    const Json connected = MqttInUnitsApi(kx70d);
    EXPECT_EQ(connected.value("connected", false), true) << connected.dump();
    EXPECT_EQ(connected.value("broker", ""), broker.BrokerUrl()) << connected.dump();
    EXPECT_TRUE(connected.at("problem").is_null()) << connected.dump();

    const double stoppedAt = static_cast<double>(UnixMsNow()) / 1000;
    broker.Stop();
    ASSERT_TRUE(Eventually(kx70d, [&] { return kx70d.Count("kx70_mqtt_connected") == 0; }, 10s)) << kx70d.Err();
    EXPECT_GE(kx70d.Count("kx70_mqtt_last_connect_failure_timestamp_seconds"), std::floor(stoppedAt));
    const Json lost = MqttInUnitsApi(kx70d);
    EXPECT_EQ(lost.value("connected", true), false) << lost.dump();
    EXPECT_FALSE(lost.value("problem", "").empty()) << lost.dump();
    EXPECT_GE(lost.value("problemTime", 0.0), std::floor(stoppedAt)) << lost.dump();
}

// Reload with MQTT and shards: two shards on one file take a unit added and one removed on
// SIGHUP; the added one is announced once, by its shard, the removed one's configs emptied by
// its shard, and nothing of the others' touched; no shard takes another's client id meanwhile.
TEST(Kx70dMqtt, ShardsReloadedWithMqttTouchOnlyWhatChanged) {
    MosquittoBroker broker;
    SimulatedUnit unit({"--sensors", "1"});
    TemporaryFolder folder;
    const std::string mqtt = "Broker=" + broker.BrokerUrl() + "\n";
    std::vector<std::pair<std::string, std::string>> units;
    for (int i = 0; i < 8; ++i) units.emplace_back("u" + std::to_string(i), unit.Address());
    const std::string config = WriteConfig(folder, units, mqtt);
    std::vector<Kx70d> shards;
    for (int k = 0; k < 2; ++k) shards.push_back(Start(config, {"--shard", std::to_string(k) + "/2"}));
    const auto configTopic = [](const std::string& name) { return kSensorConfigs + "kx70_" + name + "/1_Room/config"; };
    const auto announced = [&](const std::vector<std::pair<std::string, std::string>>& expected) {
        return [&, expected](const Kept& kept) {
            for (const auto& [name, address] : expected)
                if (!kept.contains(configTopic(name))) return false;
            return true;
        };
    };
    ASSERT_TRUE(announced(units)(RetainedWhen(shards[0], broker, "homeassistant/#", announced(units))));

    MqttSubscriber live(broker.PlainPort(), {"homeassistant/#"});
    auto next = units;
    next.erase(next.begin() + 3);  // u3 goes
    next.emplace_back("u8", unit.Address());
    WriteConfig(folder, next, mqtt);
    for (Kx70d& shard : shards) shard.Process().Signal(SIGHUP);
    for (Kx70d& shard : shards)
        ASSERT_TRUE(Eventually(shard, [&] { return !shard.JournalLines("settings reloaded").empty(); }, 10s)) << shard.Err();
    const auto settled = [&](const Kept& kept) { return announced(next)(kept) && !kept.contains(configTopic("u3")); };
    const Kept kept = RetainedWhen(shards[0], broker, "homeassistant/#", settled);
    ASSERT_TRUE(settled(kept)) << shards[0].Err() << shards[1].Err();
    EXPECT_FALSE(kept.contains("homeassistant/binary_sensor/kx70_u3/connection/config"));

    // What was sent after the reload, not what the subscription found kept.
    const auto sentOn = [&](const std::string& topic) {
        std::vector<std::string> payloads;
        for (const auto& message : live.Messages())
            if (!message.retained && message.topic == topic) payloads.push_back(message.payload);
        return payloads;
    };
    // The predicate sees the messages as they are; it must not ask the subscriber again.
    ASSERT_TRUE(live.WaitFor(
        [&](const auto& messages) {
            return std::any_of(messages.begin(), messages.end(),
                               [&](const auto& m) { return !m.retained && m.topic == configTopic("u3"); });
        },
        10s));
    EXPECT_EQ(sentOn(configTopic("u8")).size(), 1u) << "announced once, by its own shard";
    EXPECT_EQ(sentOn(configTopic("u3")), std::vector<std::string>{""}) << "emptied once, by its own shard";
    for (const auto& message : live.Messages()) {
        if (message.retained || !message.payload.empty()) continue;
        EXPECT_NE(message.topic.find("kx70_u3/"), std::string::npos) << message.topic << " of a unit that stays";
    }
    EXPECT_EQ(broker.Log().find("already connected"), std::string::npos);
}

}  // namespace
