#pragma once
// kx70d's engine: every configured unit read on its own schedule, all on the one event
// loop through one curl driver, with the daily logs and the live snapshot of their state.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "collector/config/CollectorConfig.h"
#include "collector/engine/ReadTicker.h"
#include "collector/engine/SnapshotPublisher.h"
#include "collector/journal/FleetJournal.h"
#include "collector/logs/LogRetention.h"
#include "collector/model/SnapshotSource.h"
#include "platform/Seams.h"

namespace kx70 {

class CurlEventDriver;
class UnitReader;

class Collector {
public:
    Collector(const CollectorConfig& config, const Clock& clock);
    ~Collector();
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;

    // Creates the log folder when missing, deletes logs past their days and starts every
    // unit: its first read at once, or at its place within the interval when the reads are
    // spread.
    void Start();
    // Stops ticking, drops waiting reads and closes every log, all written out to the
    // device with one sync of the log folder's file system; the journal is told what it
    // still held.
    void Stop();
    // Closes every log file, without waiting for the device; each unit's next line opens
    // its file again (log rotation).
    void ReopenLogs();

    struct UnitChanges {
        std::vector<std::string> added, removed, changed;  // unit names
        std::size_t unchanged = 0;
    };
    // Takes new settings while running. A unit that reads alike under them goes on untouched
    // (counters, schedule, state and open log); a new one starts at once, a gone one stops
    // and closes its log, and a changed one starts afresh. Counts as a successful reload.
    UnitChanges Reload(const CollectorConfig& config);
    // New settings were refused: the running ones stay, and the snapshot says so.
    void ReloadRefused();

    // The latest state, from any thread.
    SnapshotSource Source() const { return publisher_.Source(); }
    // listener is called on the event loop after each new snapshot; it must return at once.
    void AddSnapshotListener(std::function<void()> listener) { publisher_.AddListener(std::move(listener)); }

private:
    std::unique_ptr<UnitReader> makeReader(const UnitConfig& unit);
    std::optional<int> keptDays() const;  // none without logs
    void build(CollectorSnapshot& snapshot, std::vector<std::uint64_t>& stamps) const;

    CollectorConfig config_;
    FleetJournal journal_;  // before the units, which tell it until they are gone
    const Clock& clock_;
    std::unique_ptr<CurlEventDriver> driver_;
    ReadTicker ticker_;  // before the units, which leave it when they go
    std::vector<std::unique_ptr<UnitReader>> units_;  // one for each of config_.units, in order
    bool lastReloadSuccessful_ = true;
    std::int64_t lastReloadSuccessUnixMs_ = 0;
    LogRetention retention_;  // after the units, whose logs it deletes from
    SnapshotPublisher publisher_;
    std::uint64_t changes_ = 0;  // stamps of the units' changes
};

}  // namespace kx70
