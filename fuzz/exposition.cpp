// kx70d's metrics text and status page over snapshots whose names, suffixes and errors hold
// any bytes. Properties: every line of the exposition reads (a comment, or a sample with
// correctly escaped labels, all UTF-8), each unit up has exactly its sensors' series and a
// unit down none, and a name that was UTF-8 reads back as its bytes; the page's escaped texts
// hold no markup.
// Input: the fields of a few units, drawn by FuzzedDataProvider.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "collector/metrics/MetricsExposition.h"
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
        unit.up = input.ConsumeBool();
        unit.lastGoodReadUnixMs = input.ConsumeIntegral<std::int64_t>();
        unit.lastError = input.ConsumeRandomLengthString(256);
        const int sensors = input.ConsumeIntegralInRange(0, kMaxSensors);
        for (int s = 1; s <= sensors; ++s)
            unit.sensors.push_back({s, input.ConsumeRandomLengthString(256), input.ConsumeFloatingPoint<float>(),
                                    input.ConsumeRandomLengthString(16)});
        for (auto& count : unit.reads) count = input.ConsumeIntegral<std::uint32_t>();
        for (auto& count : unit.durationBuckets) count = input.ConsumeIntegral<std::uint32_t>();
        unit.durationSumSeconds = input.ConsumeFloatingPoint<double>();
        unit.logWriteErrors = input.ConsumeIntegral<std::uint64_t>();
        snapshot.units.push_back(std::move(unit));
    }
    return snapshot;
}

bool IsUtf8(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = kx70::Utf8SequenceLength(bytes, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

void CheckExposition(const kx70::CollectorSnapshot& snapshot) {
    const auto parse = kx70::test::ParseExposition(kx70::RenderExposition(snapshot));
    if (!parse.error.empty()) std::fprintf(stderr, "%s\n", parse.error.c_str());
    Require(parse.error.empty(), "every line of the exposition reads");

    // Samples come family by family, unit by unit in snapshot order.
    std::size_t next = 0;
    for (const auto& unit : snapshot.units) {
        if (!unit.up) continue;
        for (const auto& sensor : unit.sensors) {
            while (next < parse.samples.size() && parse.samples[next].name != "kx70_sensor_value") ++next;
            Require(next < parse.samples.size(), "each sensor of a unit up has its series");
            const auto& labels = parse.samples[next++].labels;
            Require(labels.size() == 4 && labels[0].first == "unit" && labels[2].first == "sensor",
                    "a sensor's series has its four labels");
            if (IsUtf8(unit.name)) Require(labels[0].second == unit.name, "a UTF-8 unit name reads back as it was");
            if (IsUtf8(sensor.name)) Require(labels[2].second == sensor.name, "a UTF-8 sensor name reads back as it was");
        }
    }
    for (; next < parse.samples.size(); ++next)
        Require(parse.samples[next].name != "kx70_sensor_value", "no series for a sensor of a unit down");
}

void CheckHtmlText(std::string_view bytes) {
    std::string out;
    kx70::AppendHtmlText(out, bytes);
    Require(IsUtf8(out), "page text is UTF-8");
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
    CheckExposition(snapshot);
    for (const auto& unit : snapshot.units) {
        CheckHtmlText(unit.name);
        CheckHtmlText(unit.lastError);
        for (const auto& sensor : unit.sensors) CheckHtmlText(sensor.name);
    }
    Require(IsUtf8(kx70::RenderStatusPage(snapshot)), "the page is UTF-8");
    return 0;
}
