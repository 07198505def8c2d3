#pragma once
// What a running kx70d makes of new settings (SIGHUP): which units read as before and keep
// running untouched, and which settings only a restart can change.
#include <string>
#include <vector>

#include "collector/config/CollectorConfig.h"

namespace kx70 {

// Whether the unit reads, logs and counts under the next settings exactly as it does under
// the running ones: its own keys and the collector's settings it reads with are the same.
bool ReadsAlike(const CollectorConfig& running, const UnitConfig& unit, const CollectorConfig& next,
                const UnitConfig& nextUnit);

// Settings the next configuration changes that a running kx70d cannot take (the address it
// listens on, the [MQTT] section): they are set back to the running ones in next, and each
// is told in words.
[[nodiscard]] std::vector<std::string> KeepRestartOnlySettings(const CollectorConfig& running, CollectorConfig& next);

}  // namespace kx70
