#pragma once
// Reads one unit on its own schedule: a first read at start (or at its place within the
// interval, when spread), then one per interval on a steady grid. One read at a time: a
// tick that finds the read still waiting is skipped and counted. Each finished read updates
// the unit's state, the daily log and the journal.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "collector/config/CollectorConfig.h"
#include "collector/engine/ReadSchedule.h"
#include "collector/engine/ReadTicker.h"
#include "collector/engine/UnitDocumentRead.h"
#include "collector/journal/UnitNews.h"
#include "collector/logs/SensorNamesLog.h"
#include "collector/logs/UnitLog.h"
#include "collector/model/CollectorSnapshot.h"
#include "platform/Seams.h"

namespace kx70 {

class CurlEventDriver;

class UnitReader : private ReadTicker::Member {
public:
    struct Surroundings {
        CurlEventDriver& driver;
        ReadTicker& ticker;
        const Clock& clock;
        bool spread;                    // first read at the unit's place within the interval
        std::string decimalSeparator;
        std::string logFolder;          // empty: no log
        // The unit's state changed; gives the change a stamp no other change has.
        std::function<std::uint64_t()> changed;
        TellNews tell;                  // news for the journal
    };

    UnitReader(const UnitConfig& unit, std::chrono::milliseconds interval, Surroundings surroundings);
    ~UnitReader();
    UnitReader(const UnitReader&) = delete;
    UnitReader& operator=(const UnitReader&) = delete;

    // The first read at once or, spread, at the unit's place within the interval; the
    // unit's grid starts there.
    void Start(SteadyTime now, WallTime wallNow);
    // Stops ticking, drops a waiting read and closes the log.
    void Stop();
    // Closes the log file; the next line opens it again.
    void CloseLog();
    // Deletes the unit's daily logs of days before firstKept.
    UnitLog::Deletion DeleteLogDaysBefore(std::chrono::sys_days firstKept);

    const UnitSnapshot& State() const { return state_; }
    // The stamp of the state's last change: a copy made under the same stamp is current.
    std::uint64_t Stamp() const { return stamp_; }

private:
    void Tick(std::uint64_t dropped) override;
    void readEnded(ReadJudgement judgement, std::chrono::duration<double> took);
    void changed() { stamp_ = surroundings_.changed(); }

    Surroundings surroundings_;
    std::chrono::milliseconds interval_;
    UnitSnapshot state_;
    std::uint64_t stamp_ = 0;
    UnitDocumentRead read_;
    std::unique_ptr<UnitLog> log_;
    std::unique_ptr<SensorNamesLog> names_;  // beside log_
    ReadTicker::Membership ticking_;
    ReadNews news_;
};

}  // namespace kx70
