/*
 * Turns the results of one unit's reads into news, or into nothing when the journal has heard it
 * lately. toldAt_ limits how often each failing outcome is told, while toldDown_ decides between a
 * new failure, a reminder and a recovery.
 */
#include "collector/journal/UnitNews.h"

#include "collector/model/CollectorSnapshot.h"

namespace kx70 {

namespace {

std::size_t Index(ReadOutcome outcome) { return static_cast<std::size_t>(outcome); }

// "25 min", "3 h", "3 h 5 min".
std::string DurationText(std::chrono::steady_clock::duration length) {
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(length).count();
    if (minutes < 60) return std::to_string(minutes) + " min";
    std::string text = std::to_string(minutes / 60) + " h";
    if (minutes % 60 != 0) text += " " + std::to_string(minutes % 60) + " min";
    return text;
}

}  // namespace

JournalLevel LevelOf(UnitNews::Kind kind) {
    switch (kind) {
        case UnitNews::Kind::Failed:
        case UnitNews::Kind::StillFailing:
            return JournalLevel::Warning;
        case UnitNews::Kind::LogFailed:
            return JournalLevel::Error;  // kx70d's own fault: lines are lost
        case UnitNews::Kind::Reading:
        case UnitNews::Kind::LogWriting:
            break;
    }
    return JournalLevel::Info;
}

ReadNews::ReadNews(std::string unitName, std::string address)
    : unitName_(std::move(unitName)), label_("unit " + unitName_ + " (" + address + ")") {}

std::optional<UnitNews> ReadNews::After(ReadOutcome outcome, std::string_view message, SteadyTime now) {
    if (outcome == ReadOutcome::Ok) {
        if (!toldDown_) return std::nullopt;
        // toldAt_ stays as it is: a timeout told at minute 0 and back at minute 2 after a recovery
        // is not told, and so neither is the recovery that follows it.
        toldDown_.reset();
        return UnitNews{UnitNews::Kind::Reading, outcome, unitName_, label_ + ": reading again"};
    }
    std::optional<SteadyTime>& told = toldAt_[Index(outcome)];
    if (told && now - *told < kRemindFailureAfter) return std::nullopt;
    told = now;
    const std::string outcomeName(ReadOutcomeName(outcome));
    // Compared with the failure last told, so an outcome that returns after a different one was
    // told counts as new, not as a reminder.
    if (toldDown_ == outcome)
        return UnitNews{UnitNews::Kind::StillFailing, outcome, unitName_,
                        label_ + ": still " + outcomeName + " (failing for " + DurationText(now - downSince_) +
                            "): " + std::string(message)};
    // A change of outcome keeps the start of the spell: a timeout told at minute 0, then an HTTP
    // error at 5 and 15, reads "failing for 15 min".
    if (!toldDown_) downSince_ = now;
    toldDown_ = outcome;
    return UnitNews{UnitNews::Kind::Failed, outcome, unitName_, label_ + ": " + outcomeName + ": " + std::string(message)};
}

}  // namespace kx70
