#pragma once
// kx70d's MQTT output: a thread of its own that follows the collector's snapshots and keeps
// the broker up to date (see MqttOutbox for what it publishes, MqttTopics for where).
//
// The collector's thread only wakes it (SnapshotChanged writes to an eventfd and returns):
// connecting, TLS, JSON and the broker's pace all happen here, so no read ever waits on the
// broker. While the broker is away kx70d reads and logs as ever; this thread tries again
// after 1, 2, 4 … up to 30 s, keeps only the latest of everything per unit, and sends it all
// again once connected. At most 1,000 messages wait for the broker's acknowledgement; more
// wait in the outbox, where a newer state replaces an older one.
#include <atomic>
#include <memory>
#include <thread>

#include "collector/mqtt/MqttSettings.h"
#include "collector/model/SnapshotSource.h"
#include "collector/mqtt/MqttMessages.h"

namespace kx70 {

class MqttPublisher {
public:
    // Shard K of several connects as ClientId-shard-K and speaks for its own units only (see
    // MqttTopics): shards sharing one [MQTT] section never take each other's place.
    MqttPublisher(const MqttSettings& settings, Shard shard, DeviceFacts facts, SnapshotSource source);
    ~MqttPublisher();
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    void Start();
    // A new snapshot is out. Any thread; returns at once.
    void SnapshotChanged();
    // Tells the broker kx70d goes offline, leaves it and ends the thread, within seconds.
    void Stop();

    // This machine's host name, "" when it has none.
    static std::string HostName();
    // "kx70d-" and the host name.
    static std::string DefaultClientId();
    // The client id of this shard: ClientId, or DefaultClientId, and "-shard-K" when sharded.
    static std::string ShardClientId(const std::string& clientId, Shard shard);

private:
    class Session;
    class Worker;

    MqttSettings settings_;
    Shard shard_;
    DeviceFacts facts_;
    SnapshotSource source_;
    int wake_ = -1;  // eventfd
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace kx70
