// The exposition as a scrape gets it, apart from the pure renderer so that this one alone
// reads the system.
#include "collector/metrics/MetricsExposition.h"
#include "collector/metrics/StatusPage.h"

namespace kx70 {

std::string RenderExposition(const CollectorSnapshot& snapshot) {
    return RenderExposition(snapshot, ThisBuild(), ReadProcessStats(), OwnHealthBoard::Process().Read());
}

std::string RenderStatusPage(const CollectorSnapshot& snapshot, std::string_view metricsPath) {
    return RenderStatusPage(snapshot, OwnHealthBoard::Process().Read(), metricsPath);
}

}  // namespace kx70
