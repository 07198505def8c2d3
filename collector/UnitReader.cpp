#include "collector/UnitReader.h"

#include <QDateTime>
#include <algorithm>
#include <exception>

#include "collector/Journal.h"
#include "collector/ReadJudgement.h"
#include "core/TemperScanner.h"

namespace kx70 {

namespace {

// A failure that goes on is told again after this long.
constexpr std::chrono::minutes kRepeatFailureAfter(10);

std::size_t Index(ReadOutcome outcome) { return static_cast<std::size_t>(outcome); }

std::size_t DurationBucket(double seconds) {
    const auto bound = std::lower_bound(kReadDurationBounds.begin(), kReadDurationBounds.end(), seconds);
    return static_cast<std::size_t>(bound - kReadDurationBounds.begin());
}

}  // namespace

UnitReader::UnitReader(const UnitConfig& unit, std::chrono::milliseconds interval, Surroundings surroundings)
    : surroundings_(std::move(surroundings)), interval_(interval), request_(surroundings_.driver) {
    state_.name = unit.name;
    state_.address = UnitAddressText(unit);
    state_.temperatureScale = unit.temperatureScale;
    request_.URL = UnitDocumentUrl(unit);
    request_.RcvdStream = &body_;
    if (!surroundings_.logFolder.empty())
        log_ = std::make_unique<UnitLog>(unit.name, surroundings_.logFolder + "/" + unit.name);
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { tick(); });
}

UnitReader::~UnitReader() = default;

void UnitReader::Start() {
    gridStart_ = std::chrono::steady_clock::now();
    nextDue_ = gridStart_;
    tick();
}

void UnitReader::Stop() {
    timer_.stop();
    request_.Abort();
    CloseLog();
}

void UnitReader::CloseLog() {
    if (log_) log_->Close();
}

void UnitReader::scheduleNext() {
    const auto now = std::chrono::steady_clock::now();
    const TickStep step = StepFrom(gridStart_, interval_, nextDue_, now);
    nextDue_ = step.due;
    timer_.start(std::chrono::ceil<std::chrono::milliseconds>(nextDue_ - now));
    // Ticks the event loop was held past are dropped; counted, so a late collector shows.
    state_.reads[Index(ReadOutcome::SkippedLate)] += step.dropped;
}

void UnitReader::tick() {
    scheduleNext();
    if (request_.Busy()) {
        ++state_.reads[Index(ReadOutcome::SkippedBusy)];
        surroundings_.changed();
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
        state_.sensors.clear();
    }
    tellJournal(outcome, message);
    surroundings_.changed();
}

void UnitReader::tellJournal(ReadOutcome outcome, const std::string& message) {
    // A unit that stays down, or fails every other read, must not flood the journal: a
    // failure is told when it differs from the last one told or that one is old, and the
    // recovery only after a failure was told.
    const std::string unit = "unit " + state_.name + " (" + state_.address + "): ";
    const auto now = std::chrono::steady_clock::now();
    if (outcome == ReadOutcome::Ok) {
        if (!failureTold_) return;
        failureTold_ = false;
        WriteJournal(JournalLevel::Info, unit + "reading again");
        return;
    }
    std::string failure = std::string(ReadOutcomeName(outcome)) + ": " + message;
    if (failure == lastFailure_ && now - lastFailureToldAt_ < kRepeatFailureAfter) return;
    WriteJournal(JournalLevel::Warning, unit + failure);
    lastFailure_ = std::move(failure);
    lastFailureToldAt_ = now;
    failureTold_ = true;
}

}  // namespace kx70
