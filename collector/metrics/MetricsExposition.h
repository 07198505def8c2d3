#pragma once
// kx70d's metrics in the Prometheus text exposition format, version 0.0.4. Pure: the same
// snapshot always gives the same text, so any thread may render it.
//
//   kx70_shard_info{shard,shards}                   1, with this instance's shard K of N
//   kx70_unit_up{unit}                              1 when the unit's last finished read succeeded
//   kx70_sensor_value{unit,slot,sensor,suffix}      each sensor of the unit's last good document
//   kx70_last_good_read_timestamp_seconds{unit}     Unix time of the last good read (absent before one)
//   kx70_reads_total{unit,outcome}                  finished and skipped reads by how they ended
//   kx70_read_duration_seconds{unit}                histogram of read durations
//   kx70_log_write_errors_total{unit}               log lines that could not be written
#include <string>
#include <string_view>

#include "collector/CollectorSnapshot.h"

namespace kx70 {

inline constexpr std::string_view kExpositionContentType = "text/plain; version=0.0.4; charset=utf-8";

std::string RenderExposition(const CollectorSnapshot& snapshot);

// The answer to a probe: the target's series, in the families /metrics gives each unit, then
//   kx70_probe_success                              1 when the probe's read succeeded
//   kx70_probe_duration_seconds                     how long the read took
std::string RenderProbeExposition(const UnitSnapshot& target, double seconds);

// The label value of outcome in kx70_reads_total: "ok", "http_error", ...
std::string_view OutcomeLabel(ReadOutcome outcome);

// Appends bytes as a label value goes between its quotes: backslash, double quote and line
// feed escaped, and bytes that are not UTF-8 as their Latin-1 characters (Prometheus refuses
// label values that are not UTF-8).
void AppendLabelValue(std::string& out, std::string_view bytes);

// The shortest text that reads back as the same number; NaN, +Inf and -Inf as the format
// spells them.
void AppendSampleValue(std::string& out, float value);
void AppendSampleValue(std::string& out, double value);

}  // namespace kx70
