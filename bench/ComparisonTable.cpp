/*
 * Keeps one time per benchmark while the console report runs, then prints a Markdown table that
 * sets pairs of them side by side. ReportRuns files the smallest seconds per unit under the key
 * from KeyOf, and SecondsPerUnit looks it up by that same text. The table therefore has to be
 * printed after the benchmarks have run.
 */
#include "ComparisonTable.h"

#include <algorithm>
#include <cstdio>

namespace kx70::bench {
namespace {

// The name a comparison refers to: the function and its arguments, without the suffixes
// for real time, fixed iterations or repetitions.
std::string KeyOf(const benchmark::BenchmarkReporter::Run& run) {
    const auto& name = run.run_name;
    return name.args.empty() ? name.function_name : name.function_name + "/" + name.args;
}

// Seconds with three significant digits in a fitting unit.
std::string Readable(double seconds) {
    struct Unit {
        double scale;
        const char* name;
    };
    const Unit units[] = {{1.0, "s"}, {1e-3, "ms"}, {1e-6, "µs"}, {1e-9, "ns"}};
    for (const Unit& unit : units) {
        // Units go from large to small and the first that fits wins: 0.0025 s becomes "2.5 ms".
        // Nanoseconds take whatever is shorter, zero included, so the return after the loop is not
        // reached.
        if (seconds >= unit.scale || unit.scale == 1e-9) {
            char text[32];
            std::snprintf(text, sizeof text, "%.3g %s", seconds / unit.scale, unit.name);
            return text;
        }
    }
    return {};
}

}  // namespace

void CollectingReporter::ReportRuns(const std::vector<Run>& runs) {
    std::vector<Run> shown;
    for (const Run& run : runs) {
        // With repetitions the console shows their statistics, the table their best.
        if (run.run_type == Run::RT_Aggregate || run.repetitions <= 1) shown.push_back(run);
        // Aggregates are statistics over runs and a failed run has no usable time, so neither may
        // enter the minimum.
        if (run.run_type == Run::RT_Aggregate || run.error_occurred) continue;
        double units = 1.0;
        if (const auto counter = run.counters.find(kUnitsCounter); counter != run.counters.end())
            units = counter->second.value;
        // Benchmarks that include waiting are timed by the clock; the others by the CPU time
        // of their thread.
        const double time = run.run_name.time_type == "real_time" ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime();
        // The time is per iteration in the run's own unit, and the multiplier is how many of those
        // make a second: 20 ms over 10 units is 20 / 1000 / 10 = 0.002 s.
        const double seconds = time / benchmark::GetTimeUnitMultiplier(run.time_unit) / units;
        // emplace leaves an existing entry alone and returns it, so a repetition only lowers the
        // stored time.
        const auto [best, first] = secondsPerUnit_.emplace(KeyOf(run), seconds);
        if (!first) best->second = std::min(best->second, seconds);
    }
    ConsoleReporter::ReportRuns(shown);
}

std::optional<double> CollectingReporter::SecondsPerUnit(const std::string& name) const {
    const auto found = secondsPerUnit_.find(name);
    if (found == secondsPerUnit_.end()) return std::nullopt;
    return found->second;
}

void PrintComparisonTable(const CollectingReporter& results, const std::vector<Comparison>& comparisons) {
    std::printf("\n| benchmark | time | comparison | its time | ratio | goal | met? |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const Comparison& row : comparisons) {
        const auto subject = results.SecondsPerUnit(row.subject);
        std::optional<double> baseline;
        if (!row.baseline.empty()) baseline = results.SecondsPerUnit(row.baseline);
        std::string ratio = "—";
        std::string met = "—";
        if (subject && baseline) {
            char text[32];
            std::snprintf(text, sizeof text, "%.2f×", *subject / *baseline);
            ratio = text;
        }
        std::string goal = "—";
        if (row.goal) {
            char text[32];
            std::snprintf(text, sizeof text, "≤ %.2f×", *row.goal);
            goal = text;
            const bool judged = subject && baseline;
            // Judged on the unrounded ratio: 1.504 against a goal of 1.5 prints as 1.50× and still
            // says no.
            met = !judged ? "not run" : (*subject / *baseline <= *row.goal ? "yes" : "no");
        }
        // The strings from Readable are temporaries that last until the end of this statement, so
        // their pointers stay valid during the call.
        std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", row.label.c_str(),
                    subject ? Readable(*subject).c_str() : "not run", row.baseline.empty() ? "—" : row.baselineLabel.c_str(),
                    baseline ? Readable(*baseline).c_str() : "—", ratio.c_str(), goal.c_str(), met.c_str());
    }
}

}  // namespace kx70::bench
