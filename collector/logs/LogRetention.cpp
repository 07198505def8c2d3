#include "collector/logs/LogRetention.h"

#include <algorithm>
#include <string>

#include "collector/journal/Journal.h"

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

LogRetention::LogRetention(const Clock& clock, DeleteDaysBefore deleteDaysBefore)
    : clock_(clock), deleteDaysBefore_(std::move(deleteDaysBefore)) {
    dayTurn_.setSingleShot(true);
    QObject::connect(&dayTurn_, &QTimer::timeout, &dayTurn_, [this] { keepAtDayTurn(); });
}

void LogRetention::Keep(std::optional<int> keepDays) {
    keepDays_ = keepDays;
    keptFrom_.reset();
    keepAtDayTurn();
}

void LogRetention::Stop() { dayTurn_.stop(); }

void LogRetention::keepAtDayTurn() {
    dayTurn_.stop();
    if (!keepDays_) return;
    const LocalDateTime now = clock_.Now();
    const std::chrono::sys_days firstKept = DayOf(now) - std::chrono::days(*keepDays_);
    if (firstKept != keptFrom_) {
        keptFrom_ = firstKept;
        deleteOld(firstKept);
    }
    dayTurn_.start(std::min<std::chrono::milliseconds>(UntilMidnight(now), kDayTurnCheck));
}

void LogRetention::deleteOld(std::chrono::sys_days firstKept) {
    int deleted = 0, failed = 0;
    std::string firstFailure;
    for (UnitLog::Deletion& deletion : deleteDaysBefore_(firstKept)) {
        deleted += deletion.deleted;
        if (failed == 0) firstFailure = std::move(deletion.firstFailure);
        failed += deletion.failed;
    }
    // One line for all units: a folder that refuses deletions refuses them for every unit.
    const auto logs = [](int count) { return std::to_string(count) + (count == 1 ? " daily log" : " daily logs"); };
    const std::string days = " older than " + std::to_string(*keepDays_) + " days";
    if (deleted > 0) WriteJournal(JournalLevel::Info, "deleted " + logs(deleted) + days);
    if (failed > 0)
        WriteJournal(JournalLevel::Error, logs(failed) + days + " cannot be deleted, the first: " + firstFailure);
}

}  // namespace kx70
