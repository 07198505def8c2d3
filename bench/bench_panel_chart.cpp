// The message panel at its 201-line cap, one chart column, one number conversion.
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <string_view>

#include "BenchWindow.h"
#include "ComparisonTable.h"
#include "core/NumberConversion.h"
#include "ui/TextPanel.h"

namespace kx70::bench {
namespace {

// Must equal the window's own line cap, or the check after the loop in BM_AddDisplayLine reports
// an error.
constexpr int kPanelCap = 201;

// Per call over a run of calls on a full panel: flat if nothing builds up as lines come and go.
void BM_AddDisplayLine(benchmark::State& state) {
    const auto fixture = StartedWindow();
    TKX70f1& window = fixture->Window();
    const std::string line = "cmd> User-Agent: Mozilla/4.0 (compatible; ICS)";
    const std::int64_t calls = state.range(0);
    for (auto _ : state) {
        // Clearing and refilling are left out of the time, so each timed run begins with 201 lines
        // and every timed call adds to a full panel.
        state.PauseTiming();
        window.DisplayMemo->Clear();
        for (int i = 0; i < kPanelCap; ++i) window.AddDisplayLine(line);
        state.ResumeTiming();
        for (std::int64_t i = 0; i < calls; ++i) window.AddDisplayLine(line);
    }
    if (window.DisplayMemo->Lines().Count() != kPanelCap) state.SkipWithError("the panel is not at its cap");
    // The time shown is divided by this, so runs of 1,000 and 100,000 calls can be compared per
    // call.
    state.counters[kUnitsCounter] = static_cast<double>(calls);
}
// Iterations are fixed: 20 runs of 1,000 calls here, one run of 100,000 below, where a cost that
// grows with the calls would show.
BENCHMARK(BM_AddDisplayLine)->Arg(1000)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddDisplayLine)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PlotReadings(benchmark::State& state) {
    const auto fixture = StartedWindow();
    TKX70f1& window = fixture->Window();
    // Set directly, so no read is needed; the values include a negative and a zero.
    window.FReadingSet.FReadings = {21.5f, 8.0f, 45.3f, -3.5f, 19.9f, 30.0f, 0.0f};
    for (auto _ : state) window.PlotReadings();
}
BENCHMARK(BM_PlotReadings);

void BM_NumberConversion(benchmark::State& state) {
    constexpr std::array<std::string_view, 7> kValues = {"21.5", "8.0", "-3.5", "45.3", "100", "0.25", "-12.75"};
    for (auto _ : state) {
        for (const std::string_view value : kValues) benchmark::DoNotOptimize(ExtendedToSingle(TextToExtended(value, ".")));
    }
    // One iteration converts all seven strings, so the time is shown per conversion.
    state.counters[kUnitsCounter] = static_cast<double>(kValues.size());
}
BENCHMARK(BM_NumberConversion);

}  // namespace
}  // namespace kx70::bench
