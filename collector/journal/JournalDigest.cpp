/*
 * Tells the first news of a window at once and counts the rest by kind until the window ends. Tell
 * opens a window when none is open; Flush closes it, whether called directly or by EndWindowBy,
 * and writes a summary for each kind that holds anything. The Summary values index held_, so their
 * order is also the order of the summary lines. Time comes in from the caller: a window that is
 * due ends only at the next call of Tell or EndWindowBy.
 */
#include "collector/journal/JournalDigest.h"

#include "collector/model/CollectorSnapshot.h"

namespace kx70 {

namespace {

// The summaries in the order they are told: lost log lines first, then failures, then what
// works again.
enum Summary : std::size_t { LogsFailed, HttpError, Unreachable, Timeout, BadDocument, Reading, LogsWriting };
// held_ has kSummaryKinds slots, so a kind added to the enum must raise that count too.
static_assert(LogsWriting + 1 == kSummaryKinds);

// Same order as HttpError to BadDocument in Summary, because tellSummary finds the outcome by
// index - HttpError: Timeout is 3, and 3 - 1 picks entry 2.
constexpr ReadOutcome kFailingOutcomes[] = {ReadOutcome::HttpError, ReadOutcome::Unreachable, ReadOutcome::Timeout,
                                            ReadOutcome::BadDocument};

std::size_t FailingSummary(ReadOutcome outcome) {
    switch (outcome) {
        case ReadOutcome::HttpError:
            return HttpError;
        case ReadOutcome::Unreachable:
            return Unreachable;
        case ReadOutcome::Timeout:
            return Timeout;
        default:
            return BadDocument;  // no other outcome fails a read
    }
}

// "a, b, c and 293 others"
std::string Names(const std::vector<std::string>& named, std::size_t units) {
    std::string text;
    for (const std::string& name : named) text += (text.empty() ? "" : ", ") + name;
    if (units > named.size()) {
        const std::size_t others = units - named.size();
        text += " and " + std::to_string(others) + (others == 1 ? " other" : " others");
    }
    return text;
}

}  // namespace

JournalDigest::JournalDigest(Write write) : write_(std::move(write)) {}

std::size_t JournalDigest::SummaryIndex(const UnitNews& news) {
    switch (news.kind) {
        case UnitNews::Kind::Failed:
        case UnitNews::Kind::StillFailing:
            return FailingSummary(news.outcome);
        case UnitNews::Kind::Reading:
            return Reading;
        case UnitNews::Kind::LogFailed:
            return LogsFailed;
        case UnitNews::Kind::LogWriting:
            break;
    }
    return LogsWriting;
}

void JournalDigest::Tell(UnitNews news, SteadyTime now) {
    // An overdue window is ended first, so its summaries come before this news and the news opens
    // a window of its own. With news at 0, 1, 2, 3 and 12 seconds, the first three are told alone,
    // the fourth is held and told at 12 at the latest, just before the fifth.
    EndWindowBy(now);
    if (!windowEnd_) {
        windowEnd_ = now + kDigestWindow;
        toldAlone_ = 0;
    }
    if (toldAlone_ < kToldAlone) {
        ++toldAlone_;
        write_(LevelOf(news.kind), news.line);
        return;
    }
    hold(news);
}

void JournalDigest::hold(const UnitNews& news) {
    Held& held = held_[SummaryIndex(news)];
    ++held.units;
    if (news.kind == UnitNews::Kind::StillFailing) ++held.still;
    if (held.named.size() < kNamedInSummary) held.named.push_back(news.unit);
}

void JournalDigest::EndWindowBy(SteadyTime now) {
    if (windowEnd_ && now >= *windowEnd_) Flush();
}

void JournalDigest::Flush() {
    // toldAlone_ can keep its old count here, since Tell clears it when it opens the next window.
    windowEnd_.reset();
    for (std::size_t index = 0; index < held_.size(); ++index) {
        if (held_[index].units > 0) tellSummary(index, held_[index]);
        held_[index] = Held{};
    }
}

void JournalDigest::tellSummary(std::size_t index, const Held& held) {
    const std::string count = std::to_string(held.units) + (held.units == 1 ? " more unit " : " more units ");
    const std::string names = Names(held.named, held.units);
    const std::string logs = held.units == 1 ? "its log" : "their logs";
    switch (index) {
        case LogsFailed:
            write_(JournalLevel::Error,
                   count + "cannot write " + logs + ": " + names + "; lines are lost until writing works again");
            return;
        case Reading:
            write_(JournalLevel::Info, count + "reading again: " + names);
            return;
        case LogsWriting:
            write_(JournalLevel::Info, count + "writing " + logs + " again: " + names);
            return;
        default:
            break;
    }
    // Only the four failing kinds get here; any new kind that is no read failure needs its own
    // case above, or this index leaves the table.
    const std::string outcome(ReadOutcomeName(kFailingOutcomes[index - HttpError]));
    std::string what = outcome;
    // Of 5 timeouts held, 5 reminders give "still" before the outcome, 2 add "(2 of them still)"
    // after it, and none leaves the outcome bare.
    if (held.still == held.units)
        what = "still " + outcome;
    else if (held.still > 0)
        what += " (" + std::to_string(held.still) + " of them still)";
    write_(JournalLevel::Warning, count + what + ": " + names);
}

}  // namespace kx70
