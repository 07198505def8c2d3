#pragma once
// Reads one unit on its own schedule: a first read at start, then one per interval on a
// steady grid. One read at a time: a tick that finds the read still waiting is skipped and
// counted. Each finished read updates the unit's state, the daily log and the journal.
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "collector/CollectorConfig.h"
#include "collector/CollectorSnapshot.h"
#include "collector/ReadSchedule.h"
#include "collector/UnitDocumentRead.h"
#include "collector/UnitLog.h"
#include "platform/Seams.h"

namespace kx70 {

class CurlEventDriver;

class UnitReader {
public:
    struct Surroundings {
        CurlEventDriver& driver;
        const Clock& clock;
        std::string decimalSeparator;
        std::string logFolder;          // empty: no log
        std::function<void()> changed;  // the unit's state changed
    };

    UnitReader(const UnitConfig& unit, std::chrono::milliseconds interval, Surroundings surroundings);
    ~UnitReader();
    UnitReader(const UnitReader&) = delete;
    UnitReader& operator=(const UnitReader&) = delete;

    void Start();
    // Stops ticking, drops a waiting read and closes the log.
    void Stop();
    // Closes the log file; the next line opens it again.
    void CloseLog();

    const UnitSnapshot& State() const { return state_; }

private:
    void tick();
    void scheduleNext();
    void readEnded(ReadJudgement judgement, std::chrono::duration<double> took);
    void tellJournal(ReadOutcome outcome, const std::string& message);

    Surroundings surroundings_;
    std::chrono::milliseconds interval_;
    UnitSnapshot state_;
    UnitDocumentRead read_;
    std::unique_ptr<UnitLog> log_;
    QTimer timer_;
    SteadyTime gridStart_{};
    SteadyTime nextDue_{};
    std::string lastFailure_;       // as last told in the journal
    SteadyTime lastFailureToldAt_{};
    bool failureTold_ = false;      // and no recovery told since
};

}  // namespace kx70
