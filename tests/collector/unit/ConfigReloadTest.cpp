// What a reload makes of new settings, from the running file and the next one: which units
// read alike (and go on untouched), and which settings only a restart takes, told and kept.
#include "collector/config/ConfigReload.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "collector/config/ConfigFile.h"

namespace {

using kx70::CollectorConfig;

struct ReloadCase {
    std::string name;
    std::string running;   // configuration file
    std::string next;
    std::string expected;  // each unit of next that runs now, "alike" or "changed"; then what a restart takes
};

void PrintTo(const ReloadCase& c, std::ostream* os) { *os << c.name; }

CollectorConfig Read(const std::string& text) {
    CollectorConfig config;
    if (const auto problems = kx70::ReadConfigText("kx70d.conf", text, config); !problems.empty())
        throw std::runtime_error(problems.front());
    return config;
}

class ConfigReload : public ::testing::TestWithParam<ReloadCase> {};

TEST_P(ConfigReload, TellsWhatReadsAlikeAndWhatTakesARestart) {
    const CollectorConfig running = Read(GetParam().running);
    CollectorConfig next = Read(GetParam().next);
    std::string outcome;
    for (const kx70::UnitConfig& unit : next.units)
        for (const kx70::UnitConfig& old : running.units)
            if (old.name == unit.name)
                outcome += unit.name + (kx70::ReadsAlike(running, old, next, unit) ? " alike; " : " changed; ");
    for (const std::string& kept : kx70::KeepRestartOnlySettings(running, next)) outcome += kept + "; ";
    EXPECT_EQ(outcome, GetParam().expected);
    // What was kept is the running one's again.
    EXPECT_EQ(next.listenHost, running.listenHost);
    EXPECT_EQ(next.listenPort, running.listenPort);
    EXPECT_EQ(next.probeAllow, running.probeAllow);
    EXPECT_EQ(next.mqtt.has_value(), running.mqtt.has_value());
    if (next.mqtt) {
        EXPECT_EQ(next.mqtt->host, running.mqtt->host);
    }
}

const std::string kUnits = "[Unit a]\nAddress=10.0.0.1\n[Unit b]\nAddress=10.0.0.2\nInterval=5\n";

INSTANTIATE_TEST_SUITE_P(
    Rows, ConfigReload,
    ::testing::Values(
        ReloadCase{"same", kUnits, kUnits, "a alike; b alike; "},
        ReloadCase{"moved_lines_and_comments", kUnits, "; units\n[Unit b]\nInterval=5\nAddress=10.0.0.2\n\n[Unit a]\nAddress=10.0.0.1\n",
                   "b alike; a alike; "},
        ReloadCase{"address", kUnits, "[Unit a]\nAddress=10.0.0.9\n[Unit b]\nAddress=10.0.0.2\nInterval=5\n",
                   "a changed; b alike; "},
        ReloadCase{"port_written_out_as_its_default", kUnits,
                   "[Unit a]\nAddress=10.0.0.1:80\n[Unit b]\nAddress=10.0.0.2\nInterval=5\n", "a alike; b alike; "},
        ReloadCase{"port", kUnits, "[Unit a]\nAddress=10.0.0.1\nPort=8080\n[Unit b]\nAddress=10.0.0.2\nInterval=5\n",
                   "a changed; b alike; "},
        ReloadCase{"temperature_scale", kUnits,
                   "[Unit a]\nAddress=10.0.0.1\nTemperatureScale=fahrenheit\n[Unit b]\nAddress=10.0.0.2\nInterval=5\n",
                   "a changed; b alike; "},
        // The collector's interval is only a's; b has its own.
        ReloadCase{"collector_interval", kUnits, "[Collector]\nInterval=7\n" + kUnits, "a changed; b alike; "},
        ReloadCase{"collector_interval_written_as_the_default", kUnits, "[Collector]\nInterval=2\n" + kUnits,
                   "a alike; b alike; "},
        ReloadCase{"own_interval_equal_to_the_collectors", kUnits,
                   "[Unit a]\nAddress=10.0.0.1\nInterval=2\n[Unit b]\nAddress=10.0.0.2\nInterval=5\n", "a alike; b alike; "},
        ReloadCase{"decimal_separator", kUnits, "[Collector]\nDecimalSeparator=,\n" + kUnits, "a changed; b changed; "},
        ReloadCase{"log_folder", kUnits, "[Collector]\nLogFolder=/var/lib/kx70d\n" + kUnits, "a changed; b changed; "},
        ReloadCase{"spread", kUnits, "[Collector]\nSpread=yes\n" + kUnits, "a changed; b changed; "},
        ReloadCase{"keep_days_alone", kUnits, "[Collector]\nKeepDays=3\n" + kUnits, "a alike; b alike; "},
        ReloadCase{"listen", kUnits, "[Collector]\nListen=0.0.0.0:9100\n" + kUnits,
                   "a alike; b alike; the metrics address 0.0.0.0:9100 takes a restart; serving on 127.0.0.1:9470 "
                   "until then; "},
        ReloadCase{"probe_allow", "[Collector]\nProbeAllow=10.0.0.0/8\n" + kUnits,
                   "[Collector]\nProbeAllow=10.0.0.0/8, 192.168.1.0/24\n" + kUnits,
                   "a alike; b alike; ProbeAllow takes a restart; /probe keeps the ranges it started with until then; "},
        ReloadCase{"probe_allow_written_otherwise", "[Collector]\nProbeAllow=10.0.0.0/8\n" + kUnits,
                   "[Collector]\nProbeAllow=10.0.0.0/8,\n" + kUnits, "a alike; b alike; "},
        ReloadCase{"mqtt_added", kUnits, kUnits + "[MQTT]\nBroker=mqtt://10.0.0.5\n",
                   "a alike; b alike; the [MQTT] section takes a restart; publishing nothing until then; "},
        ReloadCase{"mqtt_changed", kUnits + "[MQTT]\nBroker=mqtt://10.0.0.5\n",
                   kUnits + "[MQTT]\nBroker=mqtt://10.0.0.5\nTopicPrefix=home\n",
                   "a alike; b alike; the [MQTT] section takes a restart; publishing to mqtt://10.0.0.5:1883 until "
                   "then; "},
        ReloadCase{"mqtt_removed", kUnits + "[MQTT]\nBroker=mqtt://10.0.0.5\n", kUnits,
                   "a alike; b alike; an [MQTT] section removed takes a restart; publishing to mqtt://10.0.0.5:1883 "
                   "until then; "},
        ReloadCase{"mqtt_moved_in_the_file", kUnits + "[MQTT]\nBroker=mqtt://10.0.0.5\n",
                   "[MQTT]\nBroker=mqtt://10.0.0.5\n" + kUnits, "a alike; b alike; "}),
    [](const auto& info) { return info.param.name; });

}  // namespace
