// kx70d's metrics text and status page over snapshots whose names, suffixes and errors hold
// any bytes. Properties: every line of the exposition reads (a comment, or a sample with
// correctly escaped labels, all UTF-8), each unit up has exactly its temperatures' and
// humidities' series in their families and a unit down none, a sensor's label is its name as
// shown (UTF-8, control characters as pictures), whole or cut on a character boundary within
// the limit, and a unit name that was UTF-8 without control characters reads back as its
// bytes; the page's escaped texts hold no markup and no control character.
// Input: the fields of a few units and of the process, drawn by FuzzedDataProvider.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "collector/metrics/MetricsExposition.h"
#include "collector/metrics/OpenMetrics.h"
#include "collector/metrics/SensorQuantities.h"
#include "collector/metrics/StatusPage.h"
#include "tests/support/ExpositionGrammar.h"

namespace {

using kx70::fuzz::Require;

constexpr int kMaxUnits = 4;
constexpr int kMaxSensors = 9;

kx70::CollectorSnapshot DrawSnapshot(FuzzedDataProvider& input) {
    kx70::CollectorSnapshot snapshot;
    const int units = input.ConsumeIntegralInRange(0, kMaxUnits);
    for (int u = 0; u < units; ++u) {
        kx70::UnitSnapshot unit;
        // Configured names are unique (and plainer than this); the number keeps them apart.
        unit.name = std::to_string(u) + input.ConsumeRandomLengthString(64);
        unit.address = input.ConsumeRandomLengthString(64);
        unit.temperatureScale = input.ConsumeBool() ? kx70::TemperatureScale::Fahrenheit : kx70::TemperatureScale::Celsius;
        unit.up = input.ConsumeBool();
        unit.lastGoodReadUnixMs = input.ConsumeIntegral<std::int64_t>();
        unit.lastError = input.ConsumeRandomLengthString(256);
        unit.lastErrorUnixMs = input.ConsumeIntegral<std::int64_t>();
        const int sensors = input.ConsumeIntegralInRange(0, kMaxSensors);
        for (int s = 1; s <= sensors; ++s) {
            std::string name = input.ConsumeRandomLengthString(512);
            const float value = input.ConsumeFloatingPoint<float>();
            const int suffix = input.ConsumeIntegralInRange(0, 2);
            unit.sensors.push_back({s, std::move(name), value,
                                    suffix == 0 ? "deg" : suffix == 1 ? "%" : input.ConsumeRandomLengthString(16)});
        }
        for (auto& count : unit.reads) count = input.ConsumeIntegral<std::uint32_t>();
        for (auto& count : unit.durationBuckets) count = input.ConsumeIntegral<std::uint32_t>();
        unit.durationSumSeconds = input.ConsumeFloatingPoint<double>();
        unit.logWriteErrors = input.ConsumeIntegral<std::uint64_t>();
        snapshot.units.push_back(std::move(unit));
    }
    return snapshot;
}

kx70::ProcessStats DrawProcess(FuzzedDataProvider& input) {
    kx70::ProcessStats process;
    if (input.ConsumeBool()) process.cpuSeconds = input.ConsumeFloatingPoint<double>();
    if (input.ConsumeBool()) process.residentBytes = input.ConsumeIntegral<std::uint64_t>();
    if (input.ConsumeBool()) process.virtualBytes = input.ConsumeIntegral<std::uint64_t>();
    if (input.ConsumeBool()) process.startTimeSeconds = input.ConsumeFloatingPoint<double>();
    if (input.ConsumeBool()) process.openFds = input.ConsumeIntegral<std::uint64_t>();
    if (input.ConsumeBool()) process.maxFds = input.ConsumeIntegral<std::uint64_t>();
    return process;
}

// The text as the page and the labels show it, whole: UTF-8, control characters as pictures.
std::string Shown(std::string_view bytes) {
    std::string shown;
    kx70::AppendVisibleUtf8(shown, bytes, [](std::string& out, char byte) { out += byte; });
    return shown;
}

bool HasControlBytes(std::string_view text) {
    for (const char c : text)
        if (kx70::IsControlByte(static_cast<unsigned char>(c))) return true;
    return false;
}

bool IsUtf8(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = kx70::Utf8SequenceLength(bytes, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

// The series of one family: each sensor of the quantity, of each unit up, in snapshot order.
void CheckSensorFamily(const kx70::CollectorSnapshot& snapshot, const kx70::test::ExpositionParse& parse,
                       std::string_view family, kx70::SensorQuantity quantity) {
    std::size_t next = 0;
    const auto nextSample = [&]() -> const kx70::test::ExpositionSample* {
        while (next < parse.samples.size() && parse.samples[next].name != family) ++next;
        return next < parse.samples.size() ? &parse.samples[next++] : nullptr;
    };
    for (const auto& unit : snapshot.units) {
        if (!unit.up) continue;
        for (const auto& sensor : unit.sensors) {
            if (kx70::QuantityOf(sensor) != quantity) continue;
            const kx70::test::ExpositionSample* sample = nextSample();
            Require(sample != nullptr, "each sensor of a unit up has its series in its family");
            const auto& labels = sample->labels;
            Require(labels.size() == 3 && labels[0].first == "unit" && labels[1].first == "slot" &&
                        labels[2].first == "sensor",
                    "a sensor's series has its three labels");
            if (IsUtf8(unit.name) && !HasControlBytes(unit.name))
                Require(labels[0].second == unit.name, "a plain UTF-8 unit name reads back as it was");
            const std::string shown = Shown(sensor.name);
            const std::string& label = labels[2].second;
            Require(label.size() <= kx70::kMaxSensorLabelBytes, "a sensor label stays within the limit");
            Require(shown.starts_with(label), "a sensor label is the name as shown, or its beginning");
            Require(label.size() == shown.size() || label.size() + 4 > kx70::kMaxSensorLabelBytes,
                    "a sensor label is cut only where the next character would pass the limit");
        }
    }
    Require(nextSample() == nullptr, "no series for a sensor of a unit down or of another quantity");
}

void CheckExposition(const kx70::CollectorSnapshot& snapshot, const kx70::ProcessStats& process) {
    const kx70::BuildInfo build{"1.0", "7.88.1", "6.4.2"};
    const std::string text = kx70::RenderExposition(snapshot, build, process);
    const auto parse = kx70::test::ParseExposition(text);
    if (!parse.error.empty()) std::fprintf(stderr, "%s\n", parse.error.c_str());
    Require(parse.error.empty(), "every line of the exposition reads");
    const std::string open = kx70::OpenMetricsText(text);
    Require(open.ends_with("\n# EOF\n") && open.find("\n# EOF\n") == open.size() - 7, "OpenMetrics ends with its one # EOF");
    CheckSensorFamily(snapshot, parse, "kx70_temperature_celsius", kx70::SensorQuantity::Temperature);
    CheckSensorFamily(snapshot, parse, "kx70_relative_humidity_ratio", kx70::SensorQuantity::RelativeHumidity);
}

void CheckHtmlText(std::string_view bytes) {
    std::string out;
    kx70::AppendHtmlText(out, bytes);
    Require(IsUtf8(out), "page text is UTF-8");
    Require(!HasControlBytes(out), "page text shows control characters as pictures");
    for (std::size_t at = 0; at < out.size(); ++at) {
        const char c = out[at];
        Require(c != '<' && c != '>' && c != '"' && c != '\'', "no markup in page text");
        if (c != '&') continue;
        const std::string_view rest = std::string_view(out).substr(at);
        Require(rest.starts_with("&amp;") || rest.starts_with("&lt;") || rest.starts_with("&gt;") ||
                    rest.starts_with("&quot;") || rest.starts_with("&#39;"),
                "an ampersand in page text starts a character reference");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const kx70::CollectorSnapshot snapshot = DrawSnapshot(input);
    CheckExposition(snapshot, DrawProcess(input));
    for (const auto& unit : snapshot.units) {
        CheckHtmlText(unit.name);
        CheckHtmlText(unit.lastError);
        for (const auto& sensor : unit.sensors) CheckHtmlText(sensor.name);
    }
    Require(IsUtf8(kx70::RenderStatusPage(snapshot, kx70::OwnHealth{})), "the page is UTF-8");
    return 0;
}
