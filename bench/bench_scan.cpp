// The document scan beside reading the same file and splitting it into lines: a unit's
// seven sensors, and documents of many sensors from 1 to 10 MB to show the time grows in
// step with the size.
#include <benchmark/benchmark.h>

#include <string>

#include "BenchDocuments.h"
#include "ComparisonTable.h"
#include "BenchWindow.h"
#include "core/TemperScanner.h"
#include "core/TextLines.h"
#include "ui/TextPanel.h"

namespace kx70::bench {
namespace {

constexpr std::size_t kMegabyte = 1024 * 1024;

class NoPanel final : public SensorPanelSink {
public:
    void ClearNames() override {}
    void ShowSensor(int, const std::string&, const std::string&) override {}
};

// The document for a benchmark argument: 0 is a unit's seven sensors, n > 0 is n MB.
std::string DocumentFor(std::int64_t argument) {
    return argument == 0 ? SensorDocument(7) : DocumentOfSize(static_cast<std::size_t>(argument) * kMegabyte);
}

// Times are shown per MB for the large documents.
void CountMegabytes(benchmark::State& state) {
    if (state.range(0) > 0) state.counters[kUnitsCounter] = static_cast<double>(state.range(0));
}

void BM_LoadAndSplit(benchmark::State& state) {
    const BenchFolder folder;
    const std::string path = folder.Write("temper.xml", DocumentFor(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(TextLines::LoadFile(path));
    CountMegabytes(state);
}

void BM_ScanTemperDoc(benchmark::State& state) {
    const TextLines lines = TextLines::Parse(DocumentFor(state.range(0)));
    ReadingSet readings;
    std::string unitSuffix;
    NoPanel panel;
    for (auto _ : state)
        benchmark::DoNotOptimize(ScanTemperDoc(lines, "20050628143005", ".", readings, unitSuffix, panel));
    CountMegabytes(state);
}

// The window's scan: the document panel in, the sensor labels out.
void BM_ParseTemperDoc(benchmark::State& state) {
    const auto fixture = StartedWindow();
    TKX70f1& window = fixture->Window();
    window.DocumentMemo->SetLines(TextLines::Parse(DocumentFor(state.range(0))));
    for (auto _ : state) window.ParseTemperDoc();
    CountMegabytes(state);
}

BENCHMARK(BM_LoadAndSplit)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanTemperDoc)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseTemperDoc)->Arg(0)->Arg(10)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kx70::bench
