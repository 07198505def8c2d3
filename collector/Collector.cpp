/*
 * Ties one reader per configured unit to a shared curl driver and merges their states into one
 * snapshot. A reader that reports a change reaches the publisher, which calls back into build() to
 * copy the states in the order of the configuration. Starting, stopping and reopening logs fan out
 * to the readers. It all runs on the event loop's thread; other threads see only published
 * snapshots.
 */
#include "collector/Collector.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <chrono>

#include "collector/Journal.h"
#include "collector/UnitReader.h"
#include "fetch/CurlEventDriver.h"
#include "platform/Errors.h"
#include "platform/LockedFile.h"

namespace kx70 {

// The publisher's builder captures this but is not called before units_ is filled below.
Collector::Collector(const CollectorConfig& config, const Clock& clock)
    : config_(config), driver_(std::make_unique<CurlEventDriver>()), publisher_([this] { return build(); }) {
    for (const UnitConfig& unit : config_.units) {
        const std::chrono::seconds interval(config_.IntervalOf(unit));
        UnitReader::Surroundings surroundings{*driver_, clock, config_.decimalSeparator, config_.logFolder,
                                              [this] { publisher_.Changed(); }};
        units_.push_back(std::make_unique<UnitReader>(unit, interval, std::move(surroundings)));
    }
    // Gives Source() a snapshot that already names each unit, before the first read has ended.
    publisher_.PublishNow();
}

Collector::~Collector() {
    // The units' requests leave the driver before it goes.
    units_.clear();
}

void Collector::Start() {
    if (!config_.logFolder.empty() && !QDir().mkpath(QFile::decodeName(config_.logFolder.c_str())))
        WriteJournal(JournalLevel::Error, "log folder " + config_.logFolder + " cannot be created; log lines are lost until it exists");
    for (const auto& unit : units_) unit->Start();
}

void Collector::Stop() {
    // The readers close their logs first, so that the sync at the end covers their last lines.
    for (const auto& unit : units_) unit->Stop();
    // Shows the final state at once; a publish still waiting on the timer is cancelled by it.
    publisher_.PublishNow();
    writeOutLogs();
}

void Collector::ReopenLogs() {
    for (const auto& unit : units_) unit->CloseLog();
}

void Collector::writeOutLogs() const {
    // The logs were closed without a sync each; one sync of their file system writes them
    // all out. A folder that is gone holds nothing to write out.
    if (config_.logFolder.empty()) return;
    try {
        SyncFileSystemOf(config_.logFolder);
    } catch (const EInOutError& error) {
        if (error.ErrorCode() != ENOENT)
            WriteJournal(JournalLevel::Error, "log folder " + config_.logFolder + ": cannot write the logs out to the device: " +
                         SystemErrorText(error.ErrorCode()));
    }
}

CollectorSnapshot Collector::build() const {
    CollectorSnapshot snapshot;
    snapshot.units.reserve(units_.size());
    for (const auto& unit : units_) snapshot.units.push_back(unit->State());
    snapshot.shard = config_.shard;
    snapshot.unitsOfAllShards = config_.unitsOfAllShards;
    return snapshot;
}

}  // namespace kx70
