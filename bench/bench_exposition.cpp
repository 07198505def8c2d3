// kx70d's metrics for 1,000 units of seven sensors each (7,000 sensor series, a quarter of the
// units in Fahrenheit): the text rendered alone, with the process's own figures read as a
// scrape reads them, those figures alone, and one whole scrape over loopback HTTP, plain and
// gzipped (as Prometheus asks for it). Goal: one scrape in at most 20 ms.
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "collector/metrics/MetricsExposition.h"
#include "collector/metrics/ProcessStats.h"
#include "collector/web/MetricsServer.h"
#include "support/HttpFetch.h"

namespace kx70::bench {
namespace {

constexpr int kUnits = 1000;
constexpr int kSensorsPerUnit = 7;

// Builds the same snapshot on each call, so the render and scrape benchmarks work on equal data.
// It is handed out as shared and const because the scrape's server callback returns it again for
// each request.
std::shared_ptr<const CollectorSnapshot> ManyUnits() {
    static const char* const kNames[kSensorsPerUnit] = {"Room", "Cellar", "Outside", "Attic", "Garage", "Loft",
                                                        "Humidity"};
    auto snapshot = std::make_shared<CollectorSnapshot>();
    for (int u = 0; u < kUnits; ++u) {
        UnitSnapshot unit;
        unit.name = "unit-" + std::to_string(u);
        // Splitting the index over two octets keeps each address distinct and valid past 255: unit
        // 999 becomes 10.0.3.231.
        unit.address = "10.0." + std::to_string(u / 256) + "." + std::to_string(u % 256);
        unit.temperatureScale = u % 4 == 0 ? TemperatureScale::Fahrenheit : TemperatureScale::Celsius;
        unit.up = true;
        unit.lastGoodReadUnixMs = 1765797248123 + u;
        // Values run from 18.0 (u % 50 and s both 0) to about 38.35 (49 + 6 steps of 0.37), so the
        // text carries fractions of varying length. Only the last sensor, s = 6, gets "%".
        for (int s = 0; s < kSensorsPerUnit; ++s)
            unit.sensors.push_back({s + 1, kNames[s], 18.0f + 0.37f * static_cast<float>(u % 50 + s),
                                    s + 1 == kSensorsPerUnit ? "%" : "deg"});
        unit.reads = {1000u + static_cast<unsigned>(u), 3, 1, 0, 0, 2};
        unit.durationBuckets = {400, 300, 200, 100, 3, 1, 0, 0, 0, 1, 0, 0};
        unit.durationSumSeconds = 12.345 + u;
        snapshot->units.push_back(std::move(unit));
    }
    return snapshot;
}

void BM_RenderExposition(benchmark::State& state) {
    // Built before the timed loop, so only the rendering is measured.
    const auto snapshot = ManyUnits();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = RenderExposition(*snapshot);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_ReadProcessStats(benchmark::State& state) {
    for (auto _ : state) {
        const ProcessStats stats = ReadProcessStats();
        benchmark::DoNotOptimize(stats);
    }
}

void BM_Scrape(benchmark::State& state) {
    const auto snapshot = ManyUnits();
    // The lambda holds its own reference and returns the same snapshot each time, so a scrape's
    // time includes no building of data.
    MetricsServer server([snapshot] { return snapshot; });
    // Port 0 lets the system pick a free port, so the URL can be put together only after Start has
    // succeeded.
    if (const std::string error = server.Start("127.0.0.1", 0); !error.empty()) throw std::runtime_error(error);
    const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/metrics";
    test::FetchOptions options;
    if (state.range(0) == 1) options.headers = {"Accept-Encoding: gzip"};
    std::size_t bytes = 0;
    for (auto _ : state) {
        const test::FetchResult result = test::Fetch(url, options);
        if (result.status != 200) {
            // SkipWithError does not leave the loop by itself, hence the break.
            state.SkipWithError("the scrape failed");
            break;
        }
        bytes = result.body.size();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

BENCHMARK(BM_RenderExposition)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadProcessStats)->Unit(benchmark::kMicrosecond);
// Wall-clock time is used because this thread's CPU time would leave out its waiting for the
// server's answer.
BENCHMARK(BM_Scrape)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kx70::bench
