#pragma once
// kx70d's configuration file, in the layout of the window's settings file:
//
//   [Collector]
//   Listen=127.0.0.1:9470
//   LogFolder=/var/lib/kx70d
//   Interval=2
//   DecimalSeparator=.
//   WebConfigFile=/etc/kx70/web.yml
//   KeepDays=365
//   Spread=no
//   Shard=0/3
//   ProbeAllow=192.168.1.0/24, fd00::/8
//   [Unit hall]
//   Address=192.168.1.70
//   Port=80
//   Interval=20
//   [MQTT]
//   Broker=mqtt://192.168.1.10     (the other keys: MqttSettings.h)
//
// Section and key names match without regard to case. Every line is checked: an unknown
// section or key, a key given twice, a line that is none of section, key or comment, and
// every bad value is refused with the file, line and key named; every problem is told, not
// only the first.
#include <string>
#include <vector>

#include "collector/config/CollectorConfig.h"

namespace kx70 {

// The file is read whole; a file larger than this is no configuration.
inline constexpr std::size_t kMaxConfigFileBytes = 1024 * 1024;

// Adds the file's settings and units to config. Returns every problem in line order, none
// when the file is good.
[[nodiscard]] std::vector<std::string> ReadConfigFile(const std::string& path, CollectorConfig& config);

// The same, for content already read; path only names it in messages.
[[nodiscard]] std::vector<std::string> ReadConfigText(const std::string& path,
                                                      std::string_view content, CollectorConfig& config);

}  // namespace kx70
