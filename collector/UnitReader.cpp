#include "collector/UnitReader.h"

#include <QDateTime>

#include "collector/Journal.h"

namespace kx70 {

namespace {

// A failure that goes on is told again after this long.
constexpr std::chrono::minutes kRepeatFailureAfter(10);

std::size_t Index(ReadOutcome outcome) { return static_cast<std::size_t>(outcome); }

}  // namespace

UnitReader::UnitReader(const UnitConfig& unit, std::chrono::milliseconds interval, Surroundings surroundings)
    : surroundings_(std::move(surroundings)),
      interval_(interval),
      read_(surroundings_.driver, unit, surroundings_.clock, surroundings_.decimalSeparator) {
    state_.name = unit.name;
    state_.address = UnitAddressText(unit);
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
    read_.Abort();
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
    if (read_.Busy()) {
        ++state_.reads[Index(ReadOutcome::SkippedBusy)];
        surroundings_.changed();
        return;
    }
    read_.Start([this](ReadJudgement judgement, std::chrono::duration<double> took) {
        readEnded(std::move(judgement), took);
    });
}

void UnitReader::readEnded(ReadJudgement judgement, std::chrono::duration<double> took) {
    if (judgement.outcome == ReadOutcome::Ok && log_ && !log_->Write(judgement.logLine)) ++state_.logWriteErrors;
    const ReadOutcome outcome = judgement.outcome;
    const std::string message = judgement.message;
    RecordRead(state_, std::move(judgement), took.count(), QDateTime::currentMSecsSinceEpoch());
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
