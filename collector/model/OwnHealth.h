#pragma once
// kx70d's own health beside its units': how its MQTT output fares, how the probes it was
// asked for ended and what its HTTP endpoint answered. The threads that know write it to the process's board; the metrics and
// the status page read a copy.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kx70 {

struct MqttHealth {
    std::string broker;    // "mqtt://broker.lan:1883", as messages name it
    std::string clientId;
    bool connected = false;             // a session the broker accepted holds
    std::uint64_t messagesSent = 0;     // taken by the broker (acknowledged)
    std::uint64_t messagesFailed = 0;   // that no connection could take, or lost unacknowledged with one
    std::int64_t lastConnectFailureUnixMs = 0;  // 0 until an attempt failed or a session was lost
    std::string lastProblem;            // why, as the journal said it
};

// How a probe ended: its read succeeded or failed, the request was refused (a bad or
// forbidden target), or kx70d could not take it (too many at once, or stopping).
enum class ProbeOutcome : int { Success, Failure, Refused, Unavailable };
inline constexpr std::size_t kProbeOutcomeCount = 4;

// HTTP answers of one route, by status class: [0] counts 1xx, [4] 5xx.
using StatusClassCounts = std::array<std::uint64_t, 5>;

struct OwnHealth {
    std::optional<MqttHealth> mqtt;  // none without an [MQTT] section
    std::array<std::uint64_t, kProbeOutcomeCount> probes{};
    // By route: the endpoint's own names for its routes, never a client's path, so the set
    // stays as small as the route table.
    std::map<std::string, StatusClassCounts, std::less<>> httpAnswers;
};

class OwnHealthBoard {
public:
    // The one of this process.
    static OwnHealthBoard& Process();

    template <typename Change>
    void ChangeMqtt(Change&& change) {
        const std::lock_guard lock(mutex_);
        if (!health_.mqtt) health_.mqtt.emplace();
        change(*health_.mqtt);
    }
    void CountProbe(ProbeOutcome outcome);
    // An answer with this status (100 to 599; others are not counted) on the route so named.
    void CountHttpAnswer(std::string_view route, unsigned status);
    OwnHealth Read() const;

private:
    mutable std::mutex mutex_;
    OwnHealth health_;
};

}  // namespace kx70
