#pragma once
// Collects the results of a benchmark run and prints them side by side: each benchmark's time
// per unit of work beside the time of the thing it is compared with, the ratio and the goal.
#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kx70::bench {

// A benchmark may set this counter to the units of work one iteration does (calls, MB,
// columns); its time is then shown per unit. Without it one iteration is one unit.
inline constexpr char kUnitsCounter[] = "units";

struct Comparison {
    std::string label;           // what is measured, for the table
    std::string subject;         // its benchmark: function name and arguments
    std::string baselineLabel;   // what it is compared with; empty for nothing
    std::string baseline;        // that benchmark
    std::optional<double> goal;  // the ratio subject / baseline must not exceed this
};

// The console reporter, keeping each benchmark's time per unit in seconds: real time for
// benchmarks that use it, CPU time for the others. With repetitions the best is kept, as
// other work on the machine only ever adds time; the console shows their statistics.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;
    std::optional<double> SecondsPerUnit(const std::string& name) const;

private:
    std::map<std::string, double> secondsPerUnit_;
};

// Prints the table as Markdown.
void PrintComparisonTable(const CollectingReporter& results, const std::vector<Comparison>& comparisons);

}  // namespace kx70::bench
