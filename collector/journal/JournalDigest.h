#pragma once
// Keeps the journal readable whatever the fleet's size. News of units is told line by line
// as it comes, the first few of a window of ten seconds; the rest of that window is held and
// told when it ends, one summary line for each kind of news (each failing outcome, working
// again, logs failing, logs writing again) with how many units and the first few names. A
// switch that takes down a thousand units writes a handful of lines, not a thousand.
//
// The bound: a window writes at most kToldAlone lines about single units and one summary
// per kind (kSummaryKinds), 10 lines in all; windows do not overlap, so that is at most 60
// lines in a minute of windows, whatever the number of units.
#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "collector/journal/Journal.h"
#include "collector/journal/UnitNews.h"
#include "collector/model/Clocks.h"

namespace kx70 {

inline constexpr std::chrono::seconds kDigestWindow(10);
inline constexpr std::size_t kToldAlone = 3;       // lines about single units per window
inline constexpr std::size_t kNamedInSummary = 3;  // units a summary names
// The failing outcomes of a read, working again, logs failing and writing again.
inline constexpr std::size_t kSummaryKinds = 7;

class JournalDigest {
public:
    using Write = std::function<void(JournalLevel, const std::string&)>;
    explicit JournalDigest(Write write);

    void Tell(UnitNews news, SteadyTime now);

    // When the open window ends and its summaries are due; nothing while none is open.
    std::optional<SteadyTime> WindowEnd() const { return windowEnd_; }
    // Ends the window when its end has come, telling what it held.
    void EndWindowBy(SteadyTime now);
    // Tells what is held at once (kx70d stops).
    void Flush();

private:
    struct Held {
        std::size_t units = 0;
        std::size_t still = 0;            // of a failing outcome: reminders among them
        std::vector<std::string> named;   // the first few
    };

    static std::size_t SummaryIndex(const UnitNews& news);
    void hold(const UnitNews& news);
    void tellSummary(std::size_t index, const Held& held);

    Write write_;
    std::optional<SteadyTime> windowEnd_;
    std::size_t toldAlone_ = 0;
    std::array<Held, kSummaryKinds> held_{};
};

}  // namespace kx70
