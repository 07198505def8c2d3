#include "collector/ConfigReload.h"

#include "platform/ListenAddress.h"

namespace kx70 {

bool ReadsAlike(const CollectorConfig& running, const UnitConfig& unit, const CollectorConfig& next,
                const UnitConfig& nextUnit) {
    // Where a unit was given only names it in messages: a unit moved in the file is the same.
    UnitConfig before = unit;
    UnitConfig after = nextUnit;
    before.where.clear();
    after.where.clear();
    return before == after && running.IntervalOf(unit) == next.IntervalOf(nextUnit) &&
           running.decimalSeparator == next.decimalSeparator && running.logFolder == next.logFolder;
}

std::vector<std::string> KeepRestartOnlySettings(const CollectorConfig& running, CollectorConfig& next) {
    std::vector<std::string> kept;
    // The metrics server listens from start to end; moving it would drop every scrape in
    // between, and a port taken meanwhile would leave kx70d without one.
    if (next.listenHost != running.listenHost || next.listenPort != running.listenPort) {
        kept.push_back("the metrics address " + HostAndPort(next.listenHost, next.listenPort) +
                       " takes a restart; serving on " + HostAndPort(running.listenHost, running.listenPort) +
                       " until then");
        next.listenHost = running.listenHost;
        next.listenPort = running.listenPort;
    }
    return kept;
}

}  // namespace kx70
