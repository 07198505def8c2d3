#pragma once
// kx70d's settings, and the checks of each field whatever its source: the configuration
// file or the command line. A check returns an empty text when the field is good, else the
// problem in words that name the offending text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "collector/config/AddressRanges.h"
#include "collector/config/Shard.h"
#include "collector/mqtt/MqttSettings.h"

namespace kx70 {

inline constexpr int kDefaultUnitPort = 80;
inline constexpr int kDefaultIntervalSeconds = 2;
inline constexpr int kMaxIntervalSeconds = 24 * 3600;
inline constexpr std::size_t kMaxUnitNameLength = 64;
inline constexpr int kMaxKeepDays = 100 * 366;

// The scale a unit's device writes its temperatures in. Readings are kept as the unit sent
// them; outputs that name a scale convert.
enum class TemperatureScale { Celsius, Fahrenheit };

struct UnitConfig {
    std::string name;     // letters, digits, '-' and '_'
    std::string host;     // a dotted IPv4 address, a bracketed IPv6 address or a host name
    int port = kDefaultUnitPort;
    std::optional<int> intervalSeconds;  // the global interval when not given
    TemperatureScale temperatureScale = TemperatureScale::Celsius;
    // What its percentages measure, as Home Assistant names it: humidity, moisture or battery;
    // empty when they are none of these.
    std::string percentClass = "humidity";
    std::string where;    // where it was given, for messages: "FILE:LINE" or "--unit"

    bool operator==(const UnitConfig&) const = default;
};

struct CollectorConfig {
    std::string listenHost = "127.0.0.1";  // an IPv6 address without its brackets; empty: every interface
    int listenPort = 9470;
    std::string logFolder;  // empty: no logs
    int intervalSeconds = kDefaultIntervalSeconds;
    std::string decimalSeparator = ".";
    std::string webConfigFile;  // TLS and basic auth for the endpoint; empty: neither
    std::string telemetryPath = "/metrics";  // where the endpoint serves the metrics
    // Daily logs older than this many days are deleted; none when not given.
    std::optional<int> keepDays;
    // Each unit's first read at its own place within the interval, not all at start.
    bool spread = false;
    std::vector<UnitConfig> units;  // of this instance's shard, once KeepOwnShard has run
    Shard shard{};
    std::size_t unitsOfAllShards = 0;  // the units configured, before the shard took its own
    std::vector<AddressRange> probeAllow;  // targets /probe may read; none: /probe is off
    std::optional<MqttSettings> mqtt;  // the MQTT output, when the file has an [MQTT] section

    int IntervalOf(const UnitConfig& unit) const { return unit.intervalSeconds.value_or(intervalSeconds); }
};

// Keeps the units of config.shard and drops the others' (see Shard.h).
void KeepOwnShard(CollectorConfig& config);

// "hall" as given; "127.0.0.5:8080"; "[::1]:8080"; the port only when it is not 80.
std::string UnitAddressText(const UnitConfig& unit);

// What the unit is asked for: "http://HOST:PORT/temper.xml".
std::string UnitDocumentUrl(const UnitConfig& unit);

struct HostAndPort {
    std::string host;  // as written, brackets of an IPv6 address kept
    std::optional<int> port;
};

// Names of sections, keys and units match without regard to ASCII case: a unit's name
// becomes a folder name and a metric label, so two spellings of one name are refused.
bool SameNameIgnoringCase(std::string_view a, std::string_view b);

[[nodiscard]] std::string CheckUnitName(std::string_view name);
// ADDRESS[:PORT]; the host is checked as a dotted IPv4 address when it holds only digits
// and dots, so "10.0.0.256" is refused rather than looked up as a name. A URL is refused
// with the host it names.
[[nodiscard]] std::string ParseHostAndPort(std::string_view text, HostAndPort& parsed);
[[nodiscard]] std::string ParsePort(std::string_view text, int& port);
[[nodiscard]] std::string ParseInterval(std::string_view text, int& seconds);
[[nodiscard]] std::string ParseDecimalSeparator(std::string_view text, std::string& separator);
// "celsius" or "fahrenheit", in any letter case.
[[nodiscard]] std::string ParseTemperatureScale(std::string_view text, TemperatureScale& scale);
// humidity, moisture, battery or none (kept as empty).
[[nodiscard]] std::string ParsePercentClass(std::string_view text, std::string& percentClass);
[[nodiscard]] std::string ParseKeepDays(std::string_view text, std::optional<int>& days);
// "yes" or "no", in any letter case.
[[nodiscard]] std::string ParseSpread(std::string_view text, bool& spread);
// ADDRESS:PORT with the port required; ":PORT" (and "[::]:PORT") for every interface.
[[nodiscard]] std::string ParseListen(std::string_view text, std::string& host, int& port);

}  // namespace kx70
