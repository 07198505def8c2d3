#pragma once
// The metrics in the OpenMetrics text format 1.0.0, for a scrape that asks for it: the same
// families and samples as the 0.0.4 text, with OpenMetrics' naming of counters (the family
// `kx70_reads`, its samples `kx70_reads_total`), double quotes in help texts escaped, and
// `# EOF` at the end. Pure.
#include <string>
#include <string_view>

namespace kx70 {

inline constexpr std::string_view kOpenMetricsContentType = "application/openmetrics-text; version=1.0.0; charset=utf-8";

// Whether an Accept header asks for OpenMetrics 1.0.0 (named without a version, or with
// version=1.0.0) at least as much as for the 0.0.4 text: Prometheus asks for both, OpenMetrics
// first. A weight of 0 refuses.
bool AcceptsOpenMetrics(std::string_view accept);

// The 0.0.4 text exposition, as RenderExposition gives it, in OpenMetrics.
std::string OpenMetricsText(std::string_view exposition);

}  // namespace kx70
