#pragma once
// Retention of the daily logs: the days past KeepDays are deleted at start, at each reload
// and as each day begins, by the clock's own reckoning of the day. One journal line tells
// what a round deleted, and one what it could not, for all units together.
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "collector/logs/UnitLog.h"
#include "platform/Seams.h"

namespace kx70 {

class LogRetention {
public:
    // Deletes the daily logs of days before firstKept, each unit's own, and says how that went.
    using DeleteDaysBefore = std::function<std::vector<UnitLog::Deletion>(std::chrono::sys_days firstKept)>;

    LogRetention(const Clock& clock, DeleteDaysBefore deleteDaysBefore);

    // Keeps keepDays days from now on (none: every log is kept), deleting at once what is
    // older: units may have come with new settings.
    void Keep(std::optional<int> keepDays);
    void Stop();

private:
    void keepAtDayTurn();
    void deleteOld(std::chrono::sys_days firstKept);

    const Clock& clock_;
    DeleteDaysBefore deleteDaysBefore_;
    std::optional<int> keepDays_;
    std::optional<std::chrono::sys_days> keptFrom_;  // of the last round
    QTimer dayTurn_;
};

}  // namespace kx70
