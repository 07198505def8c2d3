#include "collector/engine/Collector.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "collector/config/ConfigReload.h"
#include "collector/journal/Journal.h"
#include "collector/engine/UnitReader.h"
#include "fetch/CurlEventDriver.h"
#include "platform/Errors.h"
#include "platform/LockedFile.h"

namespace kx70 {

namespace {

// The day turn is looked for at least this often, so that a wall clock set forward or a
// machine that slept does not hold old logs for long.
constexpr std::chrono::minutes kDayTurnCheck(10);

std::chrono::sys_days DayOf(const LocalDateTime& time) {
    return std::chrono::year_month_day{std::chrono::year(time.year), std::chrono::month(static_cast<unsigned>(time.month)),
                                       std::chrono::day(static_cast<unsigned>(time.day))};
}

// Until the clock's next midnight, by its own reckoning of the time of day.
std::chrono::seconds UntilMidnight(const LocalDateTime& time) {
    const std::chrono::seconds intoDay(time.hour * 3600 + time.minute * 60 + time.second);
    return std::max(std::chrono::seconds(std::chrono::days(1)) - intoDay, std::chrono::seconds(1));
}

}  // namespace

Collector::Collector(const CollectorConfig& config, const Clock& clock)
    : config_(config), clock_(clock), driver_(std::make_unique<CurlEventDriver>()),
      lastReloadSuccessUnixMs_(QDateTime::currentMSecsSinceEpoch()), publisher_([this](CollectorSnapshot& snapshot, std::vector<std::uint64_t>& stamps) { build(snapshot, stamps); }) {
    for (const UnitConfig& unit : config_.units) units_.push_back(makeReader(unit));
    dayTurn_.setSingleShot(true);
    QObject::connect(&dayTurn_, &QTimer::timeout, &dayTurn_, [this] { keepLogDays(); });
    publisher_.PublishNow();
}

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
                                              return ++changes_;
                                          },
                                          [this](UnitNews news) { journal_.Tell(std::move(news)); }};
    return std::make_unique<UnitReader>(unit, interval, std::move(surroundings));
}

void Collector::Start() {
    makeLogFolder();
    keepLogDays();
    const SteadyTime now = std::chrono::steady_clock::now();
    const WallTime wallNow = std::chrono::system_clock::now();
    for (const auto& unit : units_) unit->Start(now, wallNow);
}

void Collector::Stop() {
    dayTurn_.stop();
    for (const auto& unit : units_) unit->Stop();
    publisher_.PublishNow();
    writeOutLogs();
    journal_.Flush();
}

void Collector::ReopenLogs() {
    for (const auto& unit : units_) unit->CloseLog();
}

Collector::UnitChanges Collector::Reload(const CollectorConfig& config) {
    UnitChanges changes;
    std::vector<std::unique_ptr<UnitReader>> running = std::move(units_);
    const CollectorConfig before = std::exchange(config_, config);
    std::unordered_map<std::string_view, std::size_t> runningByName;
    for (std::size_t i = 0; i < before.units.size(); ++i) runningByName.emplace(before.units[i].name, i);
    std::vector<std::size_t> starting;
    units_.reserve(config_.units.size());
    for (const UnitConfig& unit : config_.units) {
        const auto same = runningByName.find(unit.name);
        if (same != runningByName.end() && ReadsAlike(before, before.units[same->second], config_, unit)) {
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
        if (!configured.contains(before.units[i].name)) changes.removed.push_back(before.units[i].name);
    }
    running.clear();
    if (config_.logFolder != before.logFolder) makeLogFolder();
    for (const std::size_t index : starting) units_[index] = makeReader(config_.units[index]);
    logsKeptFrom_ = {};  // the new units' folders, or new days to keep
    keepLogDays();
    const SteadyTime now = std::chrono::steady_clock::now();
    const WallTime wallNow = std::chrono::system_clock::now();
    for (const std::size_t index : starting) units_[index]->Start(now, wallNow);
    lastReloadSuccessful_ = true;
    lastReloadSuccessUnixMs_ = QDateTime::currentMSecsSinceEpoch();
    publisher_.PublishNow();
    return changes;
}

void Collector::ReloadRefused() {
    lastReloadSuccessful_ = false;
    publisher_.PublishNow();
}

void Collector::makeLogFolder() const {
    if (!config_.logFolder.empty() && !QDir().mkpath(QFile::decodeName(config_.logFolder.c_str())))
        WriteJournal(JournalLevel::Error, "log folder " + config_.logFolder + " cannot be created; log lines are lost until it exists");
}

// Deletes the logs past their days now, and again as each day begins.
void Collector::keepLogDays() {
    dayTurn_.stop();
    if (!config_.keepDays || config_.logFolder.empty()) return;
    const LocalDateTime now = clock_.Now();
    const std::chrono::sys_days firstKept = DayOf(now) - std::chrono::days(*config_.keepDays);
    if (firstKept != logsKeptFrom_) {
        logsKeptFrom_ = firstKept;
        deleteOldLogs();
    }
    dayTurn_.start(std::min<std::chrono::milliseconds>(UntilMidnight(now), kDayTurnCheck));
}

void Collector::deleteOldLogs() {
    int deleted = 0, failed = 0;
    std::string firstFailure;
    for (const auto& unit : units_) {
        UnitLog::Deletion deletion = unit->DeleteLogDaysBefore(logsKeptFrom_);
        deleted += deletion.deleted;
        if (failed == 0) firstFailure = std::move(deletion.firstFailure);
        failed += deletion.failed;
    }
    // One line for all units: a folder that refuses deletions refuses them for every unit.
    const auto logs = [](int count) { return std::to_string(count) + (count == 1 ? " daily log" : " daily logs"); };
    const std::string days = " older than " + std::to_string(*config_.keepDays) + " days";
    if (deleted > 0) WriteJournal(JournalLevel::Info, "deleted " + logs(deleted) + days);
    if (failed > 0)
        WriteJournal(JournalLevel::Error, logs(failed) + days + " cannot be deleted, the first: " + firstFailure);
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

void Collector::build(CollectorSnapshot& snapshot, std::vector<std::uint64_t>& stamps) const {
    // Each place holds the state of the unit whose stamp it records: only a unit changed
    // since, or another unit at that place, is copied.
    snapshot.units.resize(units_.size());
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
