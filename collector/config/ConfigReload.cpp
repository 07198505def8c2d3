#include "collector/config/ConfigReload.h"

#include "platform/ListenAddress.h"

namespace kx70 {

namespace {

// Where a section was given only names it in messages: a section moved in the file is the same.
bool SameMqtt(const std::optional<MqttSettings>& running, const std::optional<MqttSettings>& next) {
    if (!running || !next) return !running && !next;
    MqttSettings before = *running;
    MqttSettings after = *next;
    before.where.clear();
    after.where.clear();
    return before == after;
}

}  // namespace

bool ReadsAlike(const CollectorConfig& running, const UnitConfig& unit, const CollectorConfig& next,
                const UnitConfig& nextUnit) {
    // Where a unit was given only names it in messages: a unit moved in the file is the same.
    // Its interval is the one it reads at, its own or the collector's.
    UnitConfig before = unit;
    UnitConfig after = nextUnit;
    before.where.clear();
    after.where.clear();
    before.intervalSeconds = running.IntervalOf(unit);
    after.intervalSeconds = next.IntervalOf(nextUnit);
    return before == after && running.decimalSeparator == next.decimalSeparator && running.logFolder == next.logFolder &&
           running.spread == next.spread;
}

std::vector<std::string> KeepRestartOnlySettings(const CollectorConfig& running, CollectorConfig& next) {
    std::vector<std::string> kept;
    // The metrics server listens from start to end; moving it would drop every scrape in
    // between, and a port taken meanwhile would leave kx70d without one.
    if (next.listenHost != running.listenHost || next.listenPort != running.listenPort) {
        kept.push_back("the metrics address " + HostAndPort(next.listenHost, next.listenPort) +
                       " takes a restart; serving on " + HostAndPort(running.listenHost, running.listenPort) +
                       " until then");
        next.listenHost = running.listenHost;
        next.listenPort = running.listenPort;
    }
    // The MQTT output runs from start to end on a thread of its own, its broker holding
    // kx70d's retained messages and last will under the settings it started with.
    if (!SameMqtt(running.mqtt, next.mqtt)) {
        kept.push_back(std::string(next.mqtt ? "the [MQTT] section " : "an [MQTT] section removed ") +
                       "takes a restart; " +
                       (running.mqtt ? "publishing to " + MqttBrokerText(*running.mqtt) : "publishing nothing") +
                       " until then");
        next.mqtt = running.mqtt;
    }
    // The server's threads check /probe's targets against the ranges it was started with.
    if (next.probeAllow != running.probeAllow) {
        kept.push_back("ProbeAllow takes a restart; /probe keeps the ranges it started with until then");
        next.probeAllow = running.probeAllow;
    }
    return kept;
}

}  // namespace kx70
