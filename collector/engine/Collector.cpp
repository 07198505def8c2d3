/*
 * Holds one reader for each configured unit, in the configuration's order, and ties them to one
 * curl driver, ticker, journal, log retention and snapshot publisher. A reader that changes tells
 * the publisher and takes a stamp from a common counter; build then compares stamps and copies
 * only the states that differ. Start, Stop and Reload depend on their order of steps: a log must
 * be closed before it is synced or passed to another reader.
 */
#include "collector/engine/Collector.h"

#include <QDateTime>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "collector/config/ConfigReload.h"
#include "collector/engine/UnitReader.h"
#include "collector/logs/LogFolder.h"
#include "fetch/CurlEventDriver.h"

namespace kx70 {

Collector::Collector(const CollectorConfig& config, const Clock& clock)
    : config_(config), clock_(clock), driver_(std::make_unique<CurlEventDriver>()),
      lastReloadSuccessUnixMs_(QDateTime::currentMSecsSinceEpoch()),
      retention_(clock,
                 [this](std::chrono::sys_days firstKept) {
                     std::vector<UnitLog::Deletion> deletions;
                     for (const auto& unit : units_) deletions.push_back(unit->DeleteLogDaysBefore(firstKept));
                     return deletions;
                 }),
      publisher_([this](CollectorSnapshot& snapshot, std::vector<std::uint64_t>& stamps) { build(snapshot, stamps); }) {
    for (const UnitConfig& unit : config_.units) units_.push_back(makeReader(unit));
    publisher_.PublishNow();
}

// Clearing here also keeps publisher_ and changes_ alive while the readers go. Both are declared
// after units_, so plain member destruction would end them first, yet the readers' callback uses
// them.
Collector::~Collector() {
    // The units' requests leave the driver before it goes.
    units_.clear();
}

std::unique_ptr<UnitReader> Collector::makeReader(const UnitConfig& unit) {
    const std::chrono::seconds interval(config_.IntervalOf(unit));
    UnitReader::Surroundings surroundings{*driver_,
                                          ticker_,
                                          clock_,
                                          config_.spread,
                                          config_.decimalSeparator,
                                          config_.logFolder,
                                          [this] {
                                              publisher_.Changed();
                                              // One counter serves all readers, so no two changes
                                              // share a stamp, and the first is 1, never the 0 a
                                              // new place in build's stamps starts with.
                                              return ++changes_;
                                          },
                                          [this](UnitNews news) { journal_.Tell(std::move(news)); }};
    return std::make_unique<UnitReader>(unit, interval, std::move(surroundings));
}

void Collector::Start() {
    MakeLogFolder(config_.logFolder);
    retention_.Keep(keptDays());
    const SteadyTime now = std::chrono::steady_clock::now();
    const WallTime wallNow = std::chrono::system_clock::now();
    for (const auto& unit : units_) unit->Start(now, wallNow);
}

// Closing the logs comes before the sync so that it covers their last lines, and the journal is
// flushed last because stopping readers can still tell it news.
void Collector::Stop() {
    retention_.Stop();
    for (const auto& unit : units_) unit->Stop();
    publisher_.PublishNow();
    WriteOutLogFolder(config_.logFolder);
    journal_.Flush();
}

void Collector::ReopenLogs() {
    for (const auto& unit : units_) unit->CloseLog();
}

Collector::UnitChanges Collector::Reload(const CollectorConfig& config) {
    UnitChanges changes;
    // From here running[i] belongs to before.units[i]. With A, B, C running and A, a changed C and
    // D configured, A moves to place 0, places 1 and 2 wait in starting, and B and the old C are
    // stopped below.
    std::vector<std::unique_ptr<UnitReader>> running = std::move(units_);
    const CollectorConfig before = std::exchange(config_, config);
    std::unordered_map<std::string_view, std::size_t> runningByName;
    for (std::size_t i = 0; i < before.units.size(); ++i) runningByName.emplace(before.units[i].name, i);
    std::vector<std::size_t> starting;
    units_.reserve(config_.units.size());
    for (const UnitConfig& unit : config_.units) {
        const auto same = runningByName.find(unit.name);
        if (same != runningByName.end() && ReadsAlike(before, before.units[same->second], config_, unit)) {
            // The move leaves a null in running, which marks this reader as taken over for the
            // stopping loop.
            units_.push_back(std::move(running[same->second]));
            ++changes.unchanged;
            continue;
        }
        (same == runningByName.end() ? changes.added : changes.changed).push_back(unit.name);
        starting.push_back(units_.size());
        units_.push_back(nullptr);  // made once the old reader has let go of the unit's log
    }
    // The old readers stop first: a changed unit's new reader writes to the same files.
    std::unordered_set<std::string_view> configured;
    for (const UnitConfig& unit : config_.units) configured.insert(unit.name);
    for (std::size_t i = 0; i < running.size(); ++i) {
        if (!running[i]) continue;  // taken over
        running[i]->Stop();
        // A changed unit's old reader is stopped too, but its name is still configured, so it is
        // not reported as removed.
        if (!configured.contains(before.units[i].name)) changes.removed.push_back(before.units[i].name);
    }
    running.clear();
    if (config_.logFolder != before.logFolder) MakeLogFolder(config_.logFolder);
    // The null places must be filled before retention or the publisher runs, as both go through
    // units_ without checking for null.
    for (const std::size_t index : starting) units_[index] = makeReader(config_.units[index]);
    retention_.Keep(keptDays());  // the new units' folders, or new days to keep
    const SteadyTime now = std::chrono::steady_clock::now();
    const WallTime wallNow = std::chrono::system_clock::now();
    for (const std::size_t index : starting) units_[index]->Start(now, wallNow);
    lastReloadSuccessful_ = true;
    lastReloadSuccessUnixMs_ = QDateTime::currentMSecsSinceEpoch();
    publisher_.PublishNow();
    return changes;
}

void Collector::ReloadRefused() {
    // The time of the last successful reload is left as it was.
    lastReloadSuccessful_ = false;
    publisher_.PublishNow();
}

std::optional<int> Collector::keptDays() const {
    return config_.logFolder.empty() ? std::nullopt : config_.keepDays;
}

void Collector::build(CollectorSnapshot& snapshot, std::vector<std::uint64_t>& stamps) const {
    // Each place holds the state of the unit whose stamp it records: only a unit changed
    // since, or another unit at that place, is copied.
    snapshot.units.resize(units_.size());
    // If B leaves A, B, C with stamps 4, 9, 7, place 1 now compares C's 7 with the old 9 and is
    // copied, A is skipped and the third place is cut off.
    stamps.resize(units_.size());
    for (std::size_t i = 0; i < units_.size(); ++i) {
        const std::uint64_t stamp = units_[i]->Stamp();
        if (stamps[i] == stamp) continue;
        snapshot.units[i] = units_[i]->State();
        stamps[i] = stamp;
    }
    snapshot.shard = config_.shard;
    snapshot.unitsOfAllShards = config_.unitsOfAllShards;
    snapshot.lastReloadSuccessful = lastReloadSuccessful_;
    snapshot.lastReloadSuccessUnixMs = lastReloadSuccessUnixMs_;
}

}  // namespace kx70
