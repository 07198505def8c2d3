#pragma once
// What the journal tells of one unit: its reads failing, failing still, working again, and
// its log failing or writing again. ReadNews decides which of a unit's reads are news, so a
// unit that stays down, flaps, or fails with a new text every read is told about rarely;
// the journal's digest then folds news of many units at once into a few lines.
#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "collector/journal/Journal.h"
#include "collector/model/Clocks.h"
#include "collector/model/CollectorSnapshot.h"

namespace kx70 {

struct UnitNews {
    enum class Kind {
        Failed,        // the unit's reads fail with this outcome
        StillFailing,  // a reminder: they have failed with it since the last line about it
        Reading,       // they work again after a failure was told
        LogFailed,     // the unit's log lines are lost
        LogWriting,    // its log is written again
    };
    Kind kind = Kind::Failed;
    ReadOutcome outcome = ReadOutcome::Ok;  // of Failed and StillFailing
    std::string unit;                       // the unit's name, for a summary of many units
    std::string line;                       // the whole line, when told on its own
};

JournalLevel LevelOf(UnitNews::Kind kind);

using TellNews = std::function<void(UnitNews)>;

// A failing outcome is told again after this long at the earliest.
inline constexpr std::chrono::minutes kRemindFailureAfter(10);

// One unit's finished reads, turned into news. An outcome is told when the unit did not
// fail with it in the last ten minutes, whatever its message, so a text that changes every
// read, or a unit that fails every other read, says nothing new. Working again is told
// after a failure was told.
class ReadNews {
public:
    ReadNews(std::string unitName, std::string address);

    std::optional<UnitNews> After(ReadOutcome outcome, std::string_view message, SteadyTime now);

private:
    std::string unitName_;
    std::string label_;  // "unit NAME (ADDRESS)"
    // When each failing outcome was last told.
    std::array<std::optional<SteadyTime>, kReadOutcomeCount> toldAt_{};
    std::optional<ReadOutcome> toldDown_;  // the failure last told while no recovery was told since
    SteadyTime downSince_{};               // when that spell was first told
};

}  // namespace kx70
