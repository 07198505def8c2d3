#pragma once
// kx70d's engine: every configured unit read on its own schedule, all on the one event
// loop through one curl driver, with the daily logs and the live snapshot of their state.
#include <functional>
#include <memory>
#include <vector>

#include "collector/CollectorConfig.h"
#include "collector/SnapshotPublisher.h"
#include "collector/SnapshotSource.h"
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

    // Creates the log folder when missing and starts every unit with a read at once.
    void Start();
    // Stops ticking, drops waiting reads and closes every log, all written out to the
    // device with one sync of the log folder's file system.
    void Stop();
    // Closes every log file, without waiting for the device; each unit's next line opens
    // its file again (log rotation).
    void ReopenLogs();

    // The latest state, from any thread.
    SnapshotSource Source() const { return publisher_.Source(); }
    // listener is called on the event loop after each new snapshot; it must return at once.
    void AddSnapshotListener(std::function<void()> listener) { publisher_.AddListener(std::move(listener)); }

private:
    CollectorSnapshot build() const;
    void writeOutLogs() const;

    CollectorConfig config_;
    std::unique_ptr<CurlEventDriver> driver_;
    std::vector<std::unique_ptr<UnitReader>> units_;
    SnapshotPublisher publisher_;
};

}  // namespace kx70
