/*
 * Carries a unit's reads from tick to recorded result. Start() joins the shared ticker, Tick()
 * starts a read unless one is still waiting, and readEnded() logs a good read, records the outcome
 * in state_ and tells any news. Changes to state_ are followed by changed(), whose new stamp shows
 * that earlier copies are out of date.
 */
#include "collector/engine/UnitReader.h"

#include <QDateTime>

namespace kx70 {

// The parameter is moved from first, so the rest uses surroundings_, which is declared ahead of
// read_ and thus ready when read_ needs it.
UnitReader::UnitReader(const UnitConfig& unit, std::chrono::milliseconds interval, Surroundings surroundings)
    : surroundings_(std::move(surroundings)),
      interval_(interval),
      read_(surroundings_.driver, unit, surroundings_.clock, surroundings_.decimalSeparator),
      news_(unit.name, UnitAddressText(unit)) {
    state_.name = unit.name;
    state_.address = UnitAddressText(unit);
    state_.temperatureScale = unit.temperatureScale;
    state_.percentClass = unit.percentClass;
    // Whole seconds only: 1500 ms shows as 1.
    state_.intervalSeconds = static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(interval).count());
    if (!surroundings_.logFolder.empty()) {
        const std::string unitFolder = surroundings_.logFolder + "/" + unit.name;
        log_ = std::make_unique<UnitLog>(unit.name, unitFolder, surroundings_.tell);
        names_ = std::make_unique<SensorNamesLog>(unitFolder);
    }
    changed();
}

UnitReader::~UnitReader() = default;

void UnitReader::Start(SteadyTime now, WallTime wallNow) {
    const SteadyTime first = FirstTick(state_.name, interval_, surroundings_.spread, now, wallNow);
    ticking_ = surroundings_.ticker.Join(*this, interval_, first);
}

void UnitReader::Stop() {
    // Leaving the ticker comes first, so no further tick can start a read after the abort.
    ticking_ = {};
    read_.Abort();
    CloseLog();
}

void UnitReader::CloseLog() {
    if (log_) log_->Close();
}

UnitLog::Deletion UnitReader::DeleteLogDaysBefore(std::chrono::sys_days firstKept) {
    return log_ ? log_->DeleteDaysBefore(firstKept) : UnitLog::Deletion{};
}

void UnitReader::Tick(std::uint64_t dropped) {
    // Ticks the event loop was held past are dropped; counted, so a late collector shows.
    if (dropped > 0) {
        // Late and busy skips add up: dropped = 2 with a read still waiting counts two late ticks
        // here and this tick as busy below.
        state_.reads[static_cast<std::size_t>(ReadOutcome::SkippedLate)] += dropped;
        changed();
    }
    if (read_.Busy()) {
        ++state_.reads[static_cast<std::size_t>(ReadOutcome::SkippedBusy)];
        changed();
        return;
    }
    read_.Start([this](ReadJudgement judgement, std::chrono::duration<double> took) {
        readEnded(std::move(judgement), took);
    });
}

void UnitReader::readEnded(ReadJudgement judgement, std::chrono::duration<double> took) {
    if (judgement.outcome == ReadOutcome::Ok && log_) {
        // The names first: history names a line's columns by the names in effect at its time.
        // One that cannot be written is tried again with the next read, whose log line tells.
        (void)names_->Note(judgement.sensors, judgement.logLine);
        if (!log_->Write(judgement.logLine)) ++state_.logWriteErrors;
    }
    // Outcome and message are copied because RecordRead() is given the judgement by move, and the
    // news still needs both.
    const ReadOutcome outcome = judgement.outcome;
    const std::string message = judgement.message;
    RecordRead(state_, std::move(judgement), took.count(), QDateTime::currentMSecsSinceEpoch());
    if (auto news = news_.After(outcome, message, std::chrono::steady_clock::now())) surroundings_.tell(std::move(*news));
    changed();
}

}  // namespace kx70
