/*
 * Builds the metrics text by appending to one string that is handed down through the helpers. The
 * scrape's and the probe's renderers share AppendUnitFamilies, which writes a family's HELP and
 * TYPE lines and then its samples for the units given, since the format wants the lines of a
 * family in one group. Names and other free text pass through AppendLabelValue, integers through
 * AppendChars and floating-point figures through AppendSampleValue. No state is kept between
 * calls; everything shown comes in as arguments.
 */
#include "collector/metrics/MetricsExposition.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <system_error>
#include <type_traits>
#include <vector>

#include "collector/metrics/SensorQuantities.h"

namespace kx70 {
namespace {

// About what one sensor's line takes, to size the text once.
constexpr std::size_t kBytesPerSensor = 96;
// Covers a unit's series other than its sensors, where the outcome counters and the histogram
// repeat the unit label on every line. It only sizes the reservation; a longer text still fits, as
// the string grows.
constexpr std::size_t kBytesPerUnit = 2048;

// To be called once per family, before its samples. help goes in unescaped, so it must hold no
// line break or backslash; the callers pass literals.
void AppendFamily(std::string& out, std::string_view name, std::string_view type, std::string_view help) {
    out.append("# HELP ").append(name).append(" ").append(help).append("\n");
    out.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

template <class Number>
void AppendChars(std::string& out, Number number) {
    // std::to_chars ignores the locale, so a fraction gets a point and never a comma. It writes no
    // terminating zero, hence the append up to end; on an error nothing is appended.
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, number);
    out.append(text, error == std::errc{} ? end : text);
}

template <class Floating>
void AppendFloating(std::string& out, Floating value) {
    // The special values are taken out first because std::to_chars would spell them nan and inf,
    // not as the format does.
    if (std::isnan(value)) {
        out += "NaN";
    } else if (std::isinf(value)) {
        out += value > 0 ? "+Inf" : "-Inf";
    } else {
        AppendChars(out, value);
    }
}

// `{unit="NAME"`, left open for more labels; every series of a unit starts with it.
std::string UnitLabel(const UnitSnapshot& unit) {
    std::string label = "{unit=\"";
    AppendLabelValue(label, unit.name);
    label += '"';
    return label;
}

// Closes the label set that UnitLabel left open, for a series with no label but the unit's; the
// caller appends the value and the line end.
void AppendUnitSeries(std::string& out, std::string_view name, const std::string& unitLabel) {
    out.append(name).append(unitLabel).append("} ");
}

// The reading in the family's base unit.
void AppendQuantity(std::string& out, const UnitSnapshot& unit, const SensorValue& sensor, SensorQuantity quantity) {
    // Humidity is tested first because the unit's temperature scale has no bearing on it: a
    // humidity from a unit set to Fahrenheit must not be converted as a temperature.
    if (quantity == SensorQuantity::RelativeHumidity)
        AppendSampleValue(out, RatioFromPercent(sensor.value));
    else if (unit.temperatureScale == TemperatureScale::Fahrenheit)
        AppendSampleValue(out, CelsiusFromFahrenheit(sensor.value));
    else
        AppendSampleValue(out, sensor.value);
}

// The series of every sensor that measures quantity.
void AppendSensors(std::string& out, std::string_view family, SensorQuantity quantity, const UnitSnapshot& unit,
                   const std::string& unitLabel) {
    // Only a unit whose last read succeeded has sensors to show; none are kept from before.
    if (!unit.up) return;
    for (const SensorValue& sensor : unit.sensors) {
        if (QuantityOf(sensor) != quantity) continue;
        // The slot label keeps two sensors apart that share a name, or whose long names become
        // equal once cut to kMaxSensorLabelBytes. Without it they would give the same series
        // twice, which a scrape does not accept.
        out.append(family).append(unitLabel).append(",slot=\"");
        AppendChars(out, sensor.slot);
        out.append("\",sensor=\"");
        AppendLabelValue(out, sensor.name, kMaxSensorLabelBytes);
        out.append("\"} ");
        AppendQuantity(out, unit, sensor, quantity);
        out += '\n';
    }
}

// durationBuckets holds a separate count for each bucket, while the format wants every le bucket
// to include those below it, so a running sum is written: counts 3, 2, 0 come out as 3, 5, 5. The
// bucket after the last bound is the +Inf one, so durationBuckets must be exactly one longer than
// kReadDurationBounds.
void AppendDurationHistogram(std::string& out, const UnitSnapshot& unit, const std::string& unitLabel) {
    std::uint64_t cumulative = 0;
    for (std::size_t bucket = 0; bucket < unit.durationBuckets.size(); ++bucket) {
        cumulative += unit.durationBuckets[bucket];
        out.append("kx70_read_duration_seconds_bucket").append(unitLabel).append(",le=\"");
        if (bucket < kReadDurationBounds.size())
            AppendSampleValue(out, kReadDurationBounds[bucket]);
        else
            out += "+Inf";
        out.append("\"} ");
        AppendChars(out, cumulative);
        out += '\n';
    }
    AppendUnitSeries(out, "kx70_read_duration_seconds_sum", unitLabel);
    AppendSampleValue(out, unit.durationSumSeconds);
    out += '\n';
    AppendUnitSeries(out, "kx70_read_duration_seconds_count", unitLabel);
    // The same running sum as in the +Inf bucket, so the two agree, as the format requires.
    AppendChars(out, cumulative);
    out += '\n';
}

// The versions are labels because a sample's value can only be a number.
void AppendBuildInfo(std::string& out, const BuildInfo& build) {
    AppendFamily(out, "kx70_build_info", "gauge", "Versions of kx70d and of the libraries it runs on; always 1.");
    out += "kx70_build_info{version=\"";
    AppendLabelValue(out, build.version);
    out += "\",libcurl=\"";
    AppendLabelValue(out, build.libcurl);
    out += "\",qt=\"";
    AppendLabelValue(out, build.qt);
    out += "\"} 1\n";
}

// One family of a single sample without labels; none when the figure could not be read.
template <class Number>
void AppendProcessFamily(std::string& out, std::string_view name, std::string_view type, std::string_view help,
                         const std::optional<Number>& figure) {
    // Leaves out HELP and TYPE as well; a 0 in place of a missing figure would read as a measured
    // one.
    if (!figure) return;
    AppendFamily(out, name, type, help);
    out.append(name).append(" ");
    // The branch is chosen at compile time because AppendSampleValue takes only float or double,
    // and a call with an integer would be ambiguous. Integers also stay in plain digits this way:
    // as a double, 1000000 would come out as 1e+06.
    if constexpr (std::is_floating_point_v<Number>)
        AppendSampleValue(out, *figure);
    else
        AppendChars(out, *figure);
    out += '\n';
}

// The families every Prometheus client library exports for its process, with their names,
// types and help texts.
void AppendProcessFamilies(std::string& out, const ProcessStats& process) {
    AppendProcessFamily(out, "process_cpu_seconds_total", "counter", "Total user and system CPU time spent in seconds.",
                        process.cpuSeconds);
    AppendProcessFamily(out, "process_resident_memory_bytes", "gauge", "Resident memory size in bytes.",
                        process.residentBytes);
    AppendProcessFamily(out, "process_virtual_memory_bytes", "gauge", "Virtual memory size in bytes.",
                        process.virtualBytes);
    AppendProcessFamily(out, "process_open_fds", "gauge", "Number of open file descriptors.", process.openFds);
    AppendProcessFamily(out, "process_max_fds", "gauge", "Maximum number of open file descriptors.", process.maxFds);
    AppendProcessFamily(out, "process_start_time_seconds", "gauge",
                        "Start time of the process since unix epoch in seconds.", process.startTimeSeconds);
}

}  // namespace

// Escaping byte by byte cannot split a character, since the bytes of a multi-byte UTF-8 character
// are all 0x80 or above and so never equal a backslash or a quote. A line break needs no case of
// its own, as control characters arrive here as their pictures.
void AppendLabelValue(std::string& out, std::string_view bytes, std::size_t maxBytes) {
    AppendVisibleUtf8(
        out, bytes,
        [](std::string& text, char byte) {
            if (byte == '\\' || byte == '"') text += '\\';
            text += byte;
        },
        maxBytes);
}

// Two overloads, so that a float is printed as a float: 21.3f gives 21.3, but widened to double
// first it would give 21.299999237060547.
void AppendSampleValue(std::string& out, float value) { AppendFloating(out, value); }
void AppendSampleValue(std::string& out, double value) { AppendFloating(out, value); }

namespace {

// The families of each unit's series, for every unit given.
// A probe's answer holds its one read's gauges only: counters and a histogram of one read
// would start again at every probe.
enum class UnitFamilies { All, GaugesOnly };

// Goes through the families outside and the units inside, which keeps each family's lines
// together. The unit labels are made once, in the order of units, so that a name is escaped once
// and not for every series. A family's HELP and TYPE lines are written even when no unit has a
// sample for it.
void AppendUnitFamilies(std::string& out, std::span<const UnitSnapshot> units, UnitFamilies families) {
    std::vector<std::string> unitLabels;
    unitLabels.reserve(units.size());
    for (const UnitSnapshot& unit : units) unitLabels.push_back(UnitLabel(unit));
    const auto eachUnit = [&](auto&& write) {
        for (std::size_t i = 0; i < units.size(); ++i) write(units[i], unitLabels[i]);
    };

    AppendFamily(out, "kx70_unit_info", "gauge", "Each configured unit with the address it is read at; always 1.");
    eachUnit([&](const UnitSnapshot& unit, const std::string& label) {
        out.append("kx70_unit_info").append(label).append(",address=\"");
        AppendLabelValue(out, unit.address);
        out.append("\"} 1\n");
    });

    AppendFamily(out, "kx70_unit_up", "gauge", "Whether the unit's last finished read succeeded (1) or failed (0).");
    eachUnit([&](const UnitSnapshot& unit, const std::string& label) {
        AppendUnitSeries(out, "kx70_unit_up", label);
        out += unit.up ? "1\n" : "0\n";
    });

    AppendFamily(out, "kx70_temperature_celsius", "gauge",
                 "Temperature of each sensor in the unit's last good document, in degrees Celsius (converted from "
                 "units set to Fahrenheit); absent while the unit is down.");
    eachUnit([&](const UnitSnapshot& unit, const std::string& label) {
        AppendSensors(out, "kx70_temperature_celsius", SensorQuantity::Temperature, unit, label);
    });

    AppendFamily(out, "kx70_relative_humidity_ratio", "gauge",
                 "Relative humidity of each sensor the unit reports in percent, as a ratio from 0 to 1; absent while "
                 "the unit is down.");
    eachUnit([&](const UnitSnapshot& unit, const std::string& label) {
        AppendSensors(out, "kx70_relative_humidity_ratio", SensorQuantity::RelativeHumidity, unit, label);
    });
    AppendFamily(out, "kx70_last_good_read_timestamp_seconds", "gauge",
                 "Unix time of the unit's last successful read; absent until one succeeds.");
    eachUnit([&](const UnitSnapshot& unit, const std::string& label) {
        // Zero stands for no good read yet. The return leaves only this lambda, so the units after
        // this one still get their lines.
        if (unit.lastGoodReadUnixMs == 0) return;
        AppendUnitSeries(out, "kx70_last_good_read_timestamp_seconds", label);
        AppendSampleValue(out, static_cast<double>(unit.lastGoodReadUnixMs) / 1000.0);
        out += '\n';
    });
    // The place of a family decides who sees it: those above go to scrapes and probes, those below
    // to scrapes only.
    if (families == UnitFamilies::GaugesOnly) return;

    AppendFamily(out, "kx70_reads_total", "counter",
                 "Reads of the unit by how they ended; skipped_busy and skipped_late are missed ticks.");
    eachUnit([&](const UnitSnapshot& unit, const std::string& label) {
        // Outcomes with a zero count are written too, so a series exists before its first event
        // and a rate can see the step from 0 to 1. The cast needs the values of ReadOutcome to run
        // from 0 without gaps, in the order of unit.reads.
        for (std::size_t outcome = 0; outcome < kReadOutcomeCount; ++outcome) {
            out.append("kx70_reads_total").append(label).append(",outcome=\"").append(ReadOutcomeName(static_cast<ReadOutcome>(outcome)));
            out.append("\"} ");
            AppendChars(out, unit.reads[outcome]);
            out += '\n';
        }
    });

    AppendFamily(out, "kx70_read_duration_seconds", "histogram",
                 "Time from the start of a read of the unit to its end.");
    eachUnit([&](const UnitSnapshot& unit, const std::string& label) { AppendDurationHistogram(out, unit, label); });

    AppendFamily(out, "kx70_log_write_errors_total", "counter", "Log lines of the unit that could not be written.");
    eachUnit([&](const UnitSnapshot& unit, const std::string& label) {
        AppendUnitSeries(out, "kx70_log_write_errors_total", label);
        AppendChars(out, unit.logWriteErrors);
        out += '\n';
    });
}

// An estimate for reserve, with a fixed 4096 bytes for what does not grow with the units. Ten
// units of 8 sensors each give 4096 + 20480 + 7680 = 32256 bytes. Too low a figure costs a
// reallocation, not text.
std::size_t ExpectedBytes(std::span<const UnitSnapshot> units) {
    std::size_t sensorCount = 0;
    for (const UnitSnapshot& unit : units) sensorCount += unit.sensors.size();
    return 4096 + units.size() * kBytesPerUnit + sensorCount * kBytesPerSensor;
}

}  // namespace

std::string_view ProbeOutcomeLabel(ProbeOutcome outcome) {
    static constexpr std::array<std::string_view, kProbeOutcomeCount> kLabels{"success", "failure", "refused",
                                                                              "unavailable"};
    // The enum's value is the index, so the labels must keep the order of ProbeOutcome, and there
    // is no range check. The view points to a literal and stays valid for the caller.
    return kLabels[static_cast<std::size_t>(outcome)];
}

namespace {

void AppendOwnHealth(std::string& out, const OwnHealth& own) {
    AppendFamily(out, "kx70_probes_total", "counter",
                 "Probes served, by how they ended: the read succeeded or failed, the request was refused, or kx70d "
                 "could not take it.");
    for (std::size_t i = 0; i < kProbeOutcomeCount; ++i) {
        out.append("kx70_probes_total{outcome=\"").append(ProbeOutcomeLabel(static_cast<ProbeOutcome>(i))).append("\"} ");
        AppendChars(out, own.probes[i]);
        out += '\n';
    }
    // Before the first counted answer the family is left out entirely, HELP and TYPE included.
    if (!own.httpAnswers.empty())
        AppendFamily(out, "kx70_http_requests_total", "counter",
                     "HTTP requests kx70d answered, by route (unmatched: a path it does not serve) and status class.");
    for (const auto& [route, counts] : own.httpAnswers)
        for (std::size_t i = 0; i < counts.size(); ++i) {
            // Unlike the probe outcomes, a status class that a route has never answered with gets
            // no line.
            if (counts[i] == 0) continue;
            out.append("kx70_http_requests_total{route=\"");
            AppendLabelValue(out, route);
            out.append("\",code=\"");
            // Index 0 is the 1xx class, so index 3 is written as 4xx.
            AppendChars(out, i + 1);
            out.append("xx\"} ");
            AppendChars(out, counts[i]);
            out += '\n';
        }
    // Without MQTT health the families are absent, as a kx70_mqtt_connected of 0 would look like a
    // lost broker. The return skips all that follows, so families that do not depend on MQTT
    // belong above it.
    if (!own.mqtt) return;
    const MqttHealth& mqtt = *own.mqtt;
    AppendFamily(out, "kx70_mqtt_connected", "gauge", "Whether a session with the MQTT broker holds (1) or not (0).");
    out += mqtt.connected ? "kx70_mqtt_connected 1\n" : "kx70_mqtt_connected 0\n";
    AppendFamily(out, "kx70_mqtt_messages_sent_total", "counter", "MQTT messages the broker took.");
    out += "kx70_mqtt_messages_sent_total ";
    AppendChars(out, mqtt.messagesSent);
    out += '\n';
    AppendFamily(out, "kx70_mqtt_messages_failed_total", "counter",
                 "MQTT messages no connection could take, or lost unacknowledged with one (sent again later).");
    out += "kx70_mqtt_messages_failed_total ";
    AppendChars(out, mqtt.messagesFailed);
    out += '\n';
    AppendFamily(out, "kx70_mqtt_last_connect_failure_timestamp_seconds", "gauge",
                 "Unix time of the last failed attempt to connect to the MQTT broker or the last session lost; 0: never.");
    out += "kx70_mqtt_last_connect_failure_timestamp_seconds ";
    // Written even when it is 0, the value the help text gives for never; a unit's last good read
    // is left out in that case.
    AppendSampleValue(out, static_cast<double>(mqtt.lastConnectFailureUnixMs) / 1000.0);
    out += '\n';
}

}  // namespace

// Each family name must be written by just one of the steps below, because a second TYPE line for
// the same name makes the text invalid. The reservation looks at the units and their sensors only.
std::string RenderExposition(const CollectorSnapshot& snapshot, const BuildInfo& build, const ProcessStats& process,
                             const OwnHealth& own) {
    std::string out;
    out.reserve(ExpectedBytes(snapshot.units));
    AppendBuildInfo(out, build);
    AppendFamily(out, "kx70_shard_info", "gauge",
                 "The share of the configured units this instance reads: shard K of N (0 of 1 when not sharded).");
    out.append("kx70_shard_info{shard=\"");
    AppendChars(out, snapshot.shard.index);
    out.append("\",shards=\"");
    AppendChars(out, snapshot.shard.count);
    out.append("\"} 1\n");
    AppendUnitFamilies(out, snapshot.units, UnitFamilies::All);

    // Named as Prometheus names its own, so that the same alert serves both.
    AppendFamily(out, "kx70_config_last_reload_successful", "gauge",
                 "Whether the last reading of the settings, at start or on SIGHUP, was taken (1) or refused (0).");
    out += snapshot.lastReloadSuccessful ? "kx70_config_last_reload_successful 1\n"
                                         : "kx70_config_last_reload_successful 0\n";
    AppendFamily(out, "kx70_config_last_reload_success_timestamp_seconds", "gauge",
                 "Unix time of the last reading of the settings that was taken.");
    out += "kx70_config_last_reload_success_timestamp_seconds ";
    // Written whatever the flag above says, so after a refused reload it still tells when settings
    // were last taken. Dividing as a double keeps the milliseconds: 1500 becomes 1.5.
    AppendSampleValue(out, static_cast<double>(snapshot.lastReloadSuccessUnixMs) / 1000.0);
    out += '\n';
    AppendOwnHealth(out, own);
    AppendProcessFamilies(out, process);
    return out;
}

// Passes target as a span of one unit, without copying it, so a probe's gauges come from the same
// code as a scrape's. Build, shard, settings, own health and process families are not part of the
// answer.
std::string RenderProbeExposition(const UnitSnapshot& target, double seconds) {
    std::string out;
    out.reserve(ExpectedBytes({&target, 1}));
    AppendUnitFamilies(out, {&target, 1}, UnitFamilies::GaugesOnly);
    AppendFamily(out, "kx70_probe_success", "gauge", "Whether the probe's read of the target succeeded (1) or not (0).");
    // Taken from the same flag as kx70_unit_up, so the two cannot disagree within one answer.
    out += target.up ? "kx70_probe_success 1\n" : "kx70_probe_success 0\n";
    AppendFamily(out, "kx70_probe_outcome", "gauge",
                 "How the probe's read of the target ended, named as kx70_reads_total names outcomes; always 1.");
    // target.reads must count the probe's one read alone for a single line to come out: each
    // outcome with a count above zero gets a line, and with none the family has no sample.
    for (std::size_t outcome = 0; outcome < kReadOutcomeCount; ++outcome)
        if (target.reads[outcome] > 0)
            out.append("kx70_probe_outcome{outcome=\"")
                .append(ReadOutcomeName(static_cast<ReadOutcome>(outcome)))
                .append("\"} 1\n");
    AppendFamily(out, "kx70_probe_duration_seconds", "gauge", "How long the probe's read of the target took.");
    out += "kx70_probe_duration_seconds ";
    AppendSampleValue(out, seconds);
    out += '\n';
    return out;
}

}  // namespace kx70
