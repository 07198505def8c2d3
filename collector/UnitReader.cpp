#include "collector/UnitReader.h"

#include <QDateTime>
#include <algorithm>
#include <exception>

#include "collector/ReadJudgement.h"
#include "core/TemperScanner.h"

namespace kx70 {

namespace {

std::size_t Index(ReadOutcome outcome) { return static_cast<std::size_t>(outcome); }

std::size_t DurationBucket(double seconds) {
    const auto bound = std::lower_bound(kReadDurationBounds.begin(), kReadDurationBounds.end(), seconds);
    return static_cast<std::size_t>(bound - kReadDurationBounds.begin());
}

}  // namespace

UnitReader::UnitReader(const UnitConfig& unit, std::chrono::milliseconds interval, Surroundings surroundings)
    : surroundings_(std::move(surroundings)),
      interval_(interval),
      request_(surroundings_.driver),
      news_(unit.name, UnitAddressText(unit)) {
    state_.name = unit.name;
    state_.address = UnitAddressText(unit);
    state_.temperatureScale = unit.temperatureScale;
    request_.URL = UnitDocumentUrl(unit);
    request_.RcvdStream = &body_;
    if (!surroundings_.logFolder.empty())
        log_ = std::make_unique<UnitLog>(unit.name, surroundings_.logFolder + "/" + unit.name, surroundings_.tell);
    changed();
}

UnitReader::~UnitReader() = default;

void UnitReader::Start(SteadyTime now, WallTime wallNow) {
    const SteadyTime first = FirstTick(state_.name, interval_, surroundings_.spread, now, wallNow);
    ticking_ = surroundings_.ticker.Join(*this, interval_, first);
}

void UnitReader::Stop() {
    ticking_ = {};
    request_.Abort();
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
        state_.reads[Index(ReadOutcome::SkippedLate)] += dropped;
        changed();
    }
    if (request_.Busy()) {
        ++state_.reads[Index(ReadOutcome::SkippedBusy)];
        changed();
        return;
    }
    readStarted_ = std::chrono::steady_clock::now();
    try {
        request_.Start([this](const HttpResult& result) { readEnded(result); });
    } catch (const std::exception& error) {
        record(ReadOutcome::Unreachable, error.what(), 0);
    }
}

void UnitReader::readEnded(const HttpResult& result) {
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - readStarted_;
    ReadJudgement judgement;
    try {
        judgement = JudgeRead(result, body_.Take(), MakeTimeStamp(surroundings_.clock.Now()),
                              surroundings_.decimalSeparator);
    } catch (const std::exception& error) {  // out of memory while scanning
        judgement.outcome = ReadOutcome::BadDocument;
        judgement.message = error.what();
    }
    if (judgement.outcome == ReadOutcome::Ok) {
        state_.sensors = std::move(judgement.sensors);
        state_.lastGoodReadUnixMs = QDateTime::currentMSecsSinceEpoch();
        if (log_ && !log_->Write(judgement.logLine)) ++state_.logWriteErrors;
    }
    record(judgement.outcome, judgement.message, took.count());
}

void UnitReader::record(ReadOutcome outcome, const std::string& message, double seconds) {
    ++state_.reads[Index(outcome)];
    ++state_.durationBuckets[DurationBucket(seconds)];
    state_.durationSumSeconds += seconds;
    state_.up = outcome == ReadOutcome::Ok;
    if (!state_.up) {
        state_.lastError = message;
        state_.lastErrorUnixMs = QDateTime::currentMSecsSinceEpoch();
        state_.sensors.clear();
    }
    tellJournal(outcome, message);
    changed();
}

void UnitReader::tellJournal(ReadOutcome outcome, const std::string& message) {
    if (auto news = news_.After(outcome, message, std::chrono::steady_clock::now())) surroundings_.tell(std::move(*news));
}

}  // namespace kx70
