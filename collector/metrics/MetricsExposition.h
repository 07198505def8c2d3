#pragma once
// kx70d's metrics in the Prometheus text exposition format, version 0.0.4. Each quantity has
// a family of its own, named by its base unit, so that sum() or avg() over a family means
// something:
//
//   kx70_build_info{version,libcurl,qt}            1, labelled with what kx70d is made of
//   kx70_shard_info{shard,shards}                  1, with this instance's shard K of N
//   kx70_unit_info{unit,address}                   1 for each configured unit
//   kx70_unit_up{unit}                             1 when the unit's last finished read succeeded
//   kx70_temperature_celsius{unit,slot,sensor}     each "deg" sensor of the unit's last good document, in °C
//   kx70_relative_humidity_ratio{unit,slot,sensor} each "%" sensor of it, as a ratio from 0 to 1
//   kx70_last_good_read_timestamp_seconds{unit}    Unix time of the last good read (absent before one)
//   kx70_reads_total{unit,outcome}                 finished and skipped reads by how they ended
//   kx70_read_duration_seconds{unit}               histogram of read durations
//   kx70_log_write_errors_total{unit}              log lines that could not be written
//   kx70_config_last_reload_successful             whether the settings last read were taken
//   kx70_config_last_reload_success_timestamp_seconds  when settings were last taken
//   kx70_probes_total{outcome}                     probes by how they ended
//   kx70_http_requests_total{route,code}           the endpoint's answers by route and status class
//   kx70_mqtt_connected                            1 while a session with the broker holds (with [MQTT] only)
//   kx70_mqtt_messages_sent_total                  messages the broker took
//   kx70_mqtt_messages_failed_total                messages no connection took, or lost unacknowledged
//   kx70_mqtt_last_connect_failure_timestamp_seconds  when an attempt last failed or a session was lost (0: never)
//   process_cpu_seconds_total and the other process_ families of the client libraries
#include <cstddef>
#include <string>
#include <string_view>

#include "collector/metrics/BuildInfo.h"
#include "collector/model/OwnHealth.h"
#include "collector/metrics/ProcessStats.h"
#include "collector/model/CollectorSnapshot.h"
#include "core/Utf8Text.h"

namespace kx70 {

inline constexpr std::string_view kExpositionContentType = "text/plain; version=0.0.4; charset=utf-8";

// The longest label value a sensor's name becomes. Prometheus servers may refuse a whole
// scrape (every unit's series) over one label longer than their limit; 128 bytes stays
// within any limit in use and keeps a name readable.
inline constexpr std::size_t kMaxSensorLabelBytes = 128;

// The whole text from the given state. Pure: the same arguments always give the same text,
// so any thread may render it.
std::string RenderExposition(const CollectorSnapshot& snapshot, const BuildInfo& build, const ProcessStats& process,
                             const OwnHealth& own = {});

// The whole text as a scrape gets it: the snapshot with this build's facts and the process's
// figures and own health as they are at this moment. Any thread. Defined apart from the pure renderer
// (CurrentExposition.cpp), as it reads the system.
std::string RenderExposition(const CollectorSnapshot& snapshot);

// The answer to a probe: the target's gauges, in the families /metrics gives each unit (its
// info, up, sensors and last good read; no read counters or duration histogram, which would
// start again at every probe), then
//   kx70_probe_success                              1 when the probe's read succeeded
//   kx70_probe_outcome{outcome}                     1, with how the read ended ("ok", "timeout", ...)
//   kx70_probe_duration_seconds                     how long the read took
std::string RenderProbeExposition(const UnitSnapshot& target, double seconds);

// The label value of outcome in kx70_probes_total: "success", "failure", "refused", "unavailable".
std::string_view ProbeOutcomeLabel(ProbeOutcome outcome);

// Appends bytes as a label value goes between its quotes: as people see them on the status
// page (bytes that are not UTF-8 as their Latin-1 characters, since Prometheus refuses label
// values that are not UTF-8; control characters as their pictures), with backslash and
// double quote escaped. At most maxBytes of value, cut on a character boundary.
void AppendLabelValue(std::string& out, std::string_view bytes, std::size_t maxBytes = kWholeText);

// The shortest text that reads back as the same number; NaN, +Inf and -Inf as the format
// spells them.
void AppendSampleValue(std::string& out, float value);
void AppendSampleValue(std::string& out, double value);

}  // namespace kx70
