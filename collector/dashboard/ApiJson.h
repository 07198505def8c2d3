#pragma once
// The JSON texts of the dashboard's API, its pages' only source. Texts from units (names,
// errors) go out as JSON strings under the rule the status page follows: valid UTF-8 as it
// is, other bytes as Latin-1 characters, control characters as their pictures.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "collector/model/CollectorSnapshot.h"
#include "collector/model/OwnHealth.h"
#include "collector/history/HistoryStore.h"

namespace kx70 {

// GET /api/v1/units: {"taken": ms, "mqtt": null or {"broker", "clientId", "connected",
// "problem", "problemTime"}, "units": [{"name", "address", "up", "lastGoodRead", "lastError",
// "lastErrorTime", "sensors": [{"slot", "name", "value", "suffix", "quantity"}]}]}; times in
// Unix seconds, null before the first such event. units: all of the snapshot's, or the one
// asked for; mqttJson is MqttJson's text.
std::string UnitsJson(std::int64_t takenUnixMs, std::span<const UnitSnapshot> units, std::string_view mqttJson);

// The "mqtt" member's value: null without an [MQTT] section. The message counts are left to
// /metrics, so that the text changes only when the connection does.
std::string MqttJson(const std::optional<MqttHealth>& mqtt);

// GET /api/v1/history: {"unit", "from", "to", "step", "sensors": [{"slot", "name", "suffix",
// "quantity", "buckets": [[start, min, max, mean, count], ...]}]}.
std::string HistoryJson(const std::string& unit, const History& history);

// "temperature", "humidity" or "unknown", by the suffix as the metrics name them.
const char* QuantityName(const std::string& suffix);

}  // namespace kx70
