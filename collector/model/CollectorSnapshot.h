#pragma once
// What kx70d knows of its units at one moment: the contract between the engine and its
// outputs. The collector keeps it up to date; the outputs (the metrics exposition, the
// status page, the dashboard, MQTT) only read it. Plain values with no pointers into the
// collector, so a finished snapshot can be handed to another thread as it is.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "collector/config/CollectorConfig.h"
#include "collector/config/Shard.h"

namespace kx70 {

// How one read of a unit ended; each is counted in kx70_reads_total{outcome}. The skipped
// ones are ticks that started no read: the last read still waited (busy), or the event loop
// was held past the tick (late).
enum class ReadOutcome : int { Ok, HttpError, Unreachable, Timeout, BadDocument, SkippedBusy, SkippedLate };
inline constexpr std::size_t kReadOutcomeCount = static_cast<std::size_t>(ReadOutcome::SkippedLate) + 1;

// The outcome's name, as the journal and kx70_reads_total{outcome} write it. A switch, so
// that an outcome added without a name is a compiler warning.
constexpr std::string_view ReadOutcomeName(ReadOutcome outcome) {
    switch (outcome) {
        case ReadOutcome::Ok:
            return "ok";
        case ReadOutcome::HttpError:
            return "http_error";
        case ReadOutcome::Unreachable:
            return "unreachable";
        case ReadOutcome::Timeout:
            return "timeout";
        case ReadOutcome::BadDocument:
            return "bad_document";
        case ReadOutcome::SkippedBusy:
            return "skipped_busy";
        case ReadOutcome::SkippedLate:
            return "skipped_late";
    }
    return "unknown";
}

// Upper bounds, in seconds, of the read-duration histogram's buckets; +Inf comes on top.
// A read never lasts longer than its 10 s bound. A unit on the local network answers in about
// a millisecond: the two lowest bounds keep the quantiles of such reads apart.
inline constexpr std::array<double, 13> kReadDurationBounds{0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1,
                                                             0.25,  0.5,    1.0,   2.5,  5.0,   10.0};

struct SensorValue {
    int slot = 0;        // 1-based place in the document; slots 1 to 7 are those the window shows
    std::string name;    // bytes as the unit sent them, without the sensor list's padding
    float value = 0;     // the reading in the unit's own scale, converted as the window converts it
    std::string suffix;  // the unit of the value without its leading blank: "deg" or "%"
};

struct UnitSnapshot {
    std::string name;     // the unit's configured name: letters, digits, '-' and '_'
    std::string address;  // as configured: host or address, with ":port" when given
    TemperatureScale temperatureScale = TemperatureScale::Celsius;  // of its "deg" readings, as configured
    std::string percentClass;  // what its "%" readings are, as configured (see UnitConfig)
    int intervalSeconds = 0;   // between its reads
    bool up = false;      // the last finished read succeeded
    std::int64_t lastGoodReadUnixMs = 0;  // 0 until a read succeeds
    std::string lastError;                // message of the last failed read, bytes as received
    std::int64_t lastErrorUnixMs = 0;     // when that read ended; 0 until one fails
    std::vector<SensorValue> sensors;     // of the last read; empty after a failed one
    std::array<std::uint64_t, kReadOutcomeCount> reads{};  // indexed by ReadOutcome
    // Finished reads per duration bucket, not cumulative; the last entry counts the reads
    // longer than the largest bound.
    std::array<std::uint64_t, kReadDurationBounds.size() + 1> durationBuckets{};
    double durationSumSeconds = 0;
    std::uint64_t logWriteErrors = 0;  // log lines that could not be written
};

struct CollectorSnapshot {
    std::vector<UnitSnapshot> units;  // in configuration order
    std::int64_t takenUnixMs = 0;
    // Whether the last reading of the settings (at start or on SIGHUP) was taken, and when
    // one last was.
    bool lastReloadSuccessful = true;
    std::int64_t lastReloadSuccessUnixMs = 0;
    Shard shard{};                     // the share of the configured units read here
    std::size_t unitsOfAllShards = 0;  // the configured units, this shard's and the others'
};

}  // namespace kx70
