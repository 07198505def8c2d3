// kx70_bench: every benchmark in one run, then the table that sets each beside what it is
// compared with and its goal. Google Benchmark's own options apply (--benchmark_filter, ...).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <string_view>
#include <vector>

#include "ComparisonTable.h"
#include "StartUpChild.h"

namespace {

using kx70::bench::Comparison;

// Each row holds a label, the benchmark it times, the label and name of its baseline, and the
// highest ratio of the two times that meets the goal. The names must equal the reporter's keys,
// function name and arguments joined by a slash: a misspelt one raises no error, its time is just
// missing from the table. An empty baseline shows a time on its own, and std::nullopt shows a
// ratio without judging it. The 1.25 on the per-MB rows lets a MB of a larger document cost at
// most a quarter more than in a 1 MB one, so growth much faster than the size fails.
std::vector<Comparison> Comparisons() {
    return {
        {"read through ReadTemperOnce, 7 sensors, files on disk", "BM_WindowRead/0", "bare libcurl GET into a file",
         "BM_BareCurlGet/0", 1.5},
        {"read through ReadTemperOnce, 7 sensors, files in memory", "BM_WindowRead/1", "bare libcurl GET into a file",
         "BM_BareCurlGet/1", 1.5},
        {"the same, window hidden (no repaints), files in memory", "BM_HiddenWindowRead/1", "bare libcurl GET into a file",
         "BM_BareCurlGet/1", 1.5},
        {"the window's HTTP client alone (THttpCli GET into the scratch file), on disk", "BM_ClientGet/0",
         "bare libcurl GET into a file", "BM_BareCurlGet/0", 1.5},
        {"the window's HTTP client alone, files in memory", "BM_ClientGet/1", "bare libcurl GET into a file",
         "BM_BareCurlGet/1", 1.5},
        {"ScanTemperDoc, 7 sensors", "BM_ScanTemperDoc/0", "load and split the file", "BM_LoadAndSplit/0", 3.0},
        {"ParseTemperDoc in the window, 7 sensors", "BM_ParseTemperDoc/0", "load and split the file", "BM_LoadAndSplit/0", 3.0},
        {"ScanTemperDoc, 10 MB, per MB", "BM_ScanTemperDoc/10", "load and split the file", "BM_LoadAndSplit/10", 3.0},
        {"ParseTemperDoc in the window, 10 MB, per MB", "BM_ParseTemperDoc/10", "load and split the file", "BM_LoadAndSplit/10", 3.0},
        {"ScanTemperDoc per MB, 2 MB", "BM_ScanTemperDoc/2", "per MB, 1 MB", "BM_ScanTemperDoc/1", 1.25},
        {"ScanTemperDoc per MB, 4 MB", "BM_ScanTemperDoc/4", "per MB, 1 MB", "BM_ScanTemperDoc/1", 1.25},
        {"ScanTemperDoc per MB, 8 MB", "BM_ScanTemperDoc/8", "per MB, 1 MB", "BM_ScanTemperDoc/1", 1.25},
        {"load and split per MB, 8 MB", "BM_LoadAndSplit/8", "per MB, 1 MB", "BM_LoadAndSplit/1", 1.25},
        {"AddDisplayLine at the cap, per call over 100,000 calls", "BM_AddDisplayLine/100000", "per call over 1,000 calls",
         "BM_AddDisplayLine/1000", 1.25},
        {"PlotReadings, per column", "BM_PlotReadings", "", "", std::nullopt},
        {"number conversion (TextToExtended + ExtendedToSingle), per value", "BM_NumberConversion", "", "", std::nullopt},
        {"start-up to the window shown, in a running process", "BM_StartUp", "bare QWidget shown", "BM_BareWindowShown", 1.3},
        {"start-up of a process to the window shown, and its end", "BM_ProcessStartUp", "the same with a bare QWidget",
         "BM_BareProcessStartUp", 1.3},
        {"start-up of a process to the window shown, and its end", "BM_ProcessStartUp",
         "the same with a bare QWidget showing one label", "BM_LabelProcessStartUp", std::nullopt},
        {"scratch file created, written and closed with fsync, on disk", "BM_ScratchFileSynced/0", "without fsync",
         "BM_ScratchFileUnsynced/0", std::nullopt},
        {"scratch file with fsync, on disk", "BM_ScratchFileSynced/0", "a window read, files on disk", "BM_WindowRead/0",
         std::nullopt},
        {"scratch file without fsync, on disk", "BM_ScratchFileUnsynced/0", "a window read, files on disk",
         "BM_WindowRead/0", std::nullopt},
        {"scratch file with fsync, in memory", "BM_ScratchFileSynced/1", "without fsync", "BM_ScratchFileUnsynced/1",
         std::nullopt},
        {"kx70d metrics text, 1,000 units x 7 sensors", "BM_RenderExposition", "", "",
         std::nullopt},
        {"kx70d scrape over loopback HTTP, 1,000 units x 7 sensors (goal: at most 20 ms)", "BM_Scrape/0", "",
         "", std::nullopt},
        {"kx70d basic auth, a remembered password", "BM_BasicAuthRemembered", "one bcrypt check at cost 10",
         "BM_BasicAuthBcryptCost10", std::nullopt},
        {"kx70d scrape gzipped, 1,000 units x 7 sensors", "BM_Scrape/1", "plain", "BM_Scrape/0", std::nullopt},
    };
}

}  // namespace

// Runs either as the benchmark program or, when its first argument is kStartUpChildOption, as the
// child process of a start-up measurement. The platform is set only if the environment names none,
// and before QApplication, which reads it while being constructed.
int main(int argc, char** argv) {
    // The window needs no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Comes before the benchmark library sees the arguments, because Qt takes its own options out
    // of argc and argv; left in, they would be reported as unrecognized below.
    QApplication application(argc, argv);
    // Checked ahead of Initialize, so a child never starts the benchmarks itself, and its option
    // is not handed to the benchmark library.
    if (argc > 1 && std::string_view(argv[1]) == kx70::bench::kStartUpChildOption)
        return kx70::bench::StartUpChild(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the options it knows, so whatever is left is a mistake and ends the
    // program before a long run starts.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    kx70::bench::CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Needs the finished run, as the reporter fills up while the benchmarks execute. Benchmarks
    // left out by a filter keep their rows, without times. A missed goal shows only in the table;
    // the exit status stays 0.
    kx70::bench::PrintComparisonTable(reporter, Comparisons());
    benchmark::Shutdown();
    return 0;
}
