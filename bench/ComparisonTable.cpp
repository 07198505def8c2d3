#include "ComparisonTable.h"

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
    for (const Run& run : runs) {
        if (run.error_occurred) continue;
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        if (run.run_type == Run::RT_Aggregate && !median) continue;
        const std::string key = KeyOf(run);
        // A single run counts until its median arrives.
        if (!median && secondsPerUnit_.contains(key) && run.repetitions > 1) continue;
        double units = 1.0;
        if (const auto counter = run.counters.find(kUnitsCounter); counter != run.counters.end())
            units = counter->second.value;
        // Benchmarks that include waiting are timed by the clock; the others by the CPU time
        // of their thread, which other work on the machine does not inflate.
        const double time = run.run_name.time_type == "real_time" ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime();
        secondsPerUnit_[key] = time / benchmark::GetTimeUnitMultiplier(run.time_unit) / units;
    }
    ConsoleReporter::ReportRuns(runs);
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
            met = !judged ? "not run" : (*subject / *baseline <= *row.goal ? "yes" : "no");
        }
        std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", row.label.c_str(),
                    subject ? Readable(*subject).c_str() : "not run", row.baseline.empty() ? "—" : row.baselineLabel.c_str(),
                    baseline ? Readable(*baseline).c_str() : "—", ratio.c_str(), goal.c_str(), met.c_str());
    }
}

}  // namespace kx70::bench
