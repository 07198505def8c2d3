// PLACEHOLDER: replaced by the chart.
#include "core/TrendChart.h"
namespace kx70 {
bool TrendChart::Init(std::int32_t, std::int32_t) { return true; }
}  // namespace kx70
