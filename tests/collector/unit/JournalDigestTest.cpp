// The journal's rules on a clock the test sets: which of a unit's reads are news (a changed
// outcome, a reminder after ten minutes, working again), and how the digest folds the news
// of many units into a bounded number of lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "collector/journal/JournalDigest.h"
#include "collector/journal/UnitNews.h"

namespace {

using kx70::ReadOutcome;
using kx70::SteadyTime;
using kx70::UnitNews;

// A point on the test's own clock, counted from the epoch of SteadyTime. The cast is needed
// because seconds in a double do not convert implicitly to the clock's whole ticks; it cuts off
// what is finer than a tick.
SteadyTime At(double seconds) {
    return SteadyTime{} + std::chrono::duration_cast<SteadyTime::duration>(std::chrono::duration<double>(seconds));
}

// Puts level and text into one string, so that a line told at the wrong level fails the same
// comparison as a wrong text.
std::string Line(kx70::JournalLevel level, const std::string& text) {
    return "<" + std::to_string(static_cast<int>(level)) + ">" + text;
}

// ---- One unit's reads ----

struct Read {
    double at;  // seconds
    ReadOutcome outcome;
    std::string message;
};

struct ReadNewsCase {
    std::string name;
    std::vector<Read> reads;
    std::vector<std::string> lines;  // "<LEVEL>line" of the news, in order
};

void PrintTo(const ReadNewsCase& c, std::ostream* os) { *os << c.name; }

// Reads every `every` seconds from `from` to before `to`.
std::vector<Read> Reads(double from, double to, double every, ReadOutcome outcome, const std::string& message) {
    // The end is left out, so a range to 1201 in steps of 2 still has the read at 1200. Each
    // message ends in its read's second, which shows in the expected lines which read was told:
    // '2,600 is the read at 600.
    std::vector<Read> reads;
    for (double at = from; at < to; at += every) reads.push_back({at, outcome, message + std::to_string(int(at))});
    return reads;
}

// Parts are put one after the other and not sorted, so the caller must give them in order of time.
std::vector<Read> Joined(std::initializer_list<std::vector<Read>> parts) {
    std::vector<Read> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Must match the name and address given to ReadNews in the test below. It has to stay above
// kReadingAgain, which is built from it: constants in a file are initialised in the order they
// stand.
const std::string kUnit = "unit hall (10.0.0.5:8080): ";
std::string Warn(const std::string& text) { return Line(kx70::JournalLevel::Warning, kUnit + text); }
const std::string kReadingAgain = Line(kx70::JournalLevel::Info, kUnit + "reading again");

class ReadNewsTable : public ::testing::TestWithParam<ReadNewsCase> {};

// One ReadNews takes the whole sequence, since what counts as news depends on the reads before. An
// empty result means that read is not news and adds no line, so the comparison also catches a line
// too many.
TEST_P(ReadNewsTable, TellsWhatIsNew) {
    kx70::ReadNews news("hall", "10.0.0.5:8080");
    std::vector<std::string> lines;
    for (const Read& read : GetParam().reads) {
        const auto told = news.After(read.outcome, read.message, At(read.at));
        if (!told) continue;
        EXPECT_EQ(told->unit, "hall");
        lines.push_back(Line(kx70::LevelOf(told->kind), told->line));
    }
    EXPECT_EQ(lines, GetParam().lines);
}

// An outcome told less than ten minutes ago is not told again. In a_changed_outcome, unreachable
// is told at 0 and timeout at 10; the return to unreachable at 20 stays silent until 600, ten
// minutes after its first telling, and then reads as a plain failure without "still". The last
// case has a zero byte in its message, so its strings need explicit lengths: 9 bytes of message,
// 23 with the 14 of "bad_document: " before them.
INSTANTIATE_TEST_SUITE_P(
    Sequences, ReadNewsTable,
    ::testing::Values(
        ReadNewsCase{"up_all_along", Reads(0, 60, 2, ReadOutcome::Ok, ""), {}},
        // A new text every read (a value that changes) is no news; the outcome is.
        ReadNewsCase{"down_with_a_new_text_every_read_is_reminded_every_ten_minutes",
                     Reads(0, 1201, 2, ReadOutcome::BadDocument, "'2,"),
                     {Warn("bad_document: '2,0"), Warn("still bad_document (failing for 10 min): '2,600"),
                      Warn("still bad_document (failing for 20 min): '2,1200")}},
        ReadNewsCase{"down_and_back", Joined({Reads(0, 10, 2, ReadOutcome::Unreachable, "refused "),
                                              Reads(10, 20, 2, ReadOutcome::Ok, "")}),
                     {Warn("unreachable: refused 0"), kReadingAgain}},
        // Failing every other read: told once, and its end, until ten minutes have passed.
        ReadNewsCase{"flapping",
                     [] {
                         // The reads go on to 698, past the ten minutes: 350 reads give just four
                         // lines, the failure at 0 and its end at 2, then the failure at 600 and
                         // its end at 602.
                         std::vector<Read> reads;
                         for (double at = 0; at < 700; at += 4)
                             reads.insert(reads.end(), {{at, ReadOutcome::HttpError, "HTTP 500"}, {at + 2, ReadOutcome::Ok, ""}});
                         return reads;
                     }(),
                     {Warn("http_error: HTTP 500"), kReadingAgain, Warn("http_error: HTTP 500"), kReadingAgain}},
        ReadNewsCase{"a_changed_outcome_is_told_but_not_a_change_back",
                     Joined({Reads(0, 10, 2, ReadOutcome::Unreachable, "refused "),
                             Reads(10, 20, 2, ReadOutcome::Timeout, "timed out "),
                             Reads(20, 601, 2, ReadOutcome::Unreachable, "refused ")}),
                     {Warn("unreachable: refused 0"), Warn("timeout: timed out 10"),
                      Warn("unreachable: refused 600")}},
        ReadNewsCase{"down_for_hours",
                     Joined({Reads(0, 11401, 600, ReadOutcome::Timeout, "t")}),
                     [] {
                         // Reads at 0, 600 and so on to 11400 make 20 lines: the first failure and
                         // 19 reminders, from 10 to 190 minutes.
                         std::vector<std::string> lines{Warn("timeout: t0")};
                         for (int minutes = 10; minutes <= 190; minutes += 10) {
                             // Below an hour the length is in minutes alone, and a full hour drops
                             // its zero minutes: 50 gives "50 min", 60 gives "1 h", 70 gives "1 h
                             // 10 min".
                             const std::string length = minutes < 60 ? std::to_string(minutes) + " min"
                                                                     : std::to_string(minutes / 60) + " h" +
                                                                           (minutes % 60 ? " " + std::to_string(minutes % 60) + " min" : "");
                             lines.push_back(Warn("still timeout (failing for " + length + "): t" + std::to_string(minutes * 60)));
                         }
                         return lines;
                     }()},
        ReadNewsCase{"a_message_keeps_its_bytes", {{0, ReadOutcome::BadDocument, std::string("'2\0x\xff' is", 9)}},
                     {Warn(std::string("bad_document: '2\0x\xff' is", 23))}}),
    [](const auto& info) { return info.param.name; });

// ---- Many units ----

// A step: news at a time, or the timer's call at a time.
struct Step {
    double at;
    std::optional<UnitNews> news;  // none: the window's timer
};

// The text is made from the unit's name, so the expected lines show which news was passed on word
// for word and which went into a summary. The outcome stays Ok for kinds that do not name one.
UnitNews News(UnitNews::Kind kind, const std::string& unit, ReadOutcome outcome = ReadOutcome::Ok) {
    return UnitNews{kind, outcome, unit, "line of " + unit};
}
UnitNews Failed(const std::string& unit, ReadOutcome outcome = ReadOutcome::Unreachable) {
    return News(UnitNews::Kind::Failed, unit, outcome);
}

// count units named prefix0, prefix1, … with the same kind of news, spread over a second.
std::vector<Step> Burst(double at, int count, const std::string& prefix, UnitNews::Kind kind,
                        ReadOutcome outcome = ReadOutcome::Ok) {
    // The division is done in double; in whole numbers every step would fall on the same moment.
    // Three units from 0 come at 0, 0.333333 and 0.666667, so a burst ends before its second is
    // over.
    std::vector<Step> steps;
    for (int i = 0; i < count; ++i)
        steps.push_back({at + double(i) / count, News(kind, prefix + std::to_string(i), outcome)});
    return steps;
}

struct DigestCase {
    std::string name;
    std::vector<Step> steps;
    std::vector<std::string> lines;  // "@SECONDS <LEVEL>text", the time of the step that told it
};

void PrintTo(const DigestCase& c, std::ostream* os) { *os << c.name; }

// Keeps the order given, without sorting: the times must not go back from one part to the next.
std::vector<Step> Steps(std::initializer_list<std::vector<Step>> parts) {
    std::vector<Step> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::vector<Step> Timer(double at) { return {{at, std::nullopt}}; }
std::vector<Step> One(double at, UnitNews news) { return {{at, std::move(news)}}; }

// std::to_string gives six decimals, from which the trailing zeros go and then a bare point:
// 0.250000 becomes 0.25, and 10.000000 becomes 10. The search stops at the point, so the zero of
// 10 itself stays. Six decimals are also why the tables can write 1/300 as 0.003333.
std::string Told(double at, kx70::JournalLevel level, const std::string& text) {
    std::string seconds = std::to_string(at);
    seconds.erase(seconds.find_last_not_of('0') + 1);
    if (seconds.back() == '.') seconds.pop_back();
    return "@" + seconds + " " + Line(level, text);
}

using kx70::JournalLevel;
using Kind = UnitNews::Kind;

// The digest calls its sink from within Tell and EndWindowBy, so now must be set before either: a
// line bears the time of the step that caused it, not of the news it sums up. News still held
// after the last step would be missing from the lines, so a sequence that holds any needs a later
// step that ends the window.
std::vector<std::string> LinesOf(const std::vector<Step>& steps) {
    std::vector<std::string> lines;
    double now = 0;
    kx70::JournalDigest digest([&](JournalLevel level, const std::string& text) { lines.push_back(Told(now, level, text)); });
    for (const Step& step : steps) {
        now = step.at;
        if (step.news)
            digest.Tell(*step.news, At(step.at));
        else
            digest.EndWindowBy(At(step.at));
    }
    return lines;
}

class DigestTable : public ::testing::TestWithParam<DigestCase> {};

// The first three news of a window are told alone and the rest held for its end, ten seconds after
// the first. Of 300 dead units, 3 are told at once and 297 summed up, three by name and "294
// others". A timer before the end tells nothing, as at 9.999.
TEST_P(DigestTable, FoldsBurstsIntoSummaries) { EXPECT_EQ(LinesOf(GetParam().steps), GetParam().lines); }

// Summaries come in a fixed order, not in that of arrival: logs that cannot be written, failures
// by outcome, units reading again, logs written again. Reminders share the line of their outcome:
// four reminders and one new timeout make "5 more units timeout (4 of them still)", while five
// reminders alone make "still unreachable". In the last case the window starts at 10.5, so the
// timer at 20 finds it open and the one at 20.5 ends it.
INSTANTIATE_TEST_SUITE_P(
    Sequences, DigestTable,
    ::testing::Values(
        DigestCase{"a_few_units_are_told_at_once",
                   Steps({One(0, Failed("a")), One(4, Failed("b", ReadOutcome::Timeout)), Timer(10),
                          One(30, News(Kind::Reading, "a"))}),
                   {Told(0, JournalLevel::Warning, "line of a"), Told(4, JournalLevel::Warning, "line of b"),
                    Told(30, JournalLevel::Info, "line of a")}},
        // A switch dies: every unit fails within a second, and comes back later.
        DigestCase{"a_burst_is_folded_into_one_line_at_the_windows_end",
                   Steps({Burst(0, 300, "dead", Kind::Failed, ReadOutcome::Unreachable), Timer(9.999), Timer(10),
                          Burst(100, 300, "dead", Kind::Reading), Timer(110)}),
                   {Told(0, JournalLevel::Warning, "line of dead0"), Told(0.003333, JournalLevel::Warning, "line of dead1"),
                    Told(0.006667, JournalLevel::Warning, "line of dead2"),
                    Told(10, JournalLevel::Warning, "297 more units unreachable: dead3, dead4, dead5 and 294 others"),
                    Told(100, JournalLevel::Info, "line of dead0"), Told(100.003333, JournalLevel::Info, "line of dead1"),
                    Told(100.006667, JournalLevel::Info, "line of dead2"),
                    Told(110, JournalLevel::Info, "297 more units reading again: dead3, dead4, dead5 and 294 others")}},
        DigestCase{"one_summary_per_kind_in_a_fixed_order",
                   Steps({Burst(0, 3, "first", Kind::Failed, ReadOutcome::Timeout),
                          One(1, News(Kind::LogWriting, "w")), One(1, News(Kind::Reading, "r")),
                          One(1, Failed("t1", ReadOutcome::Timeout)), One(1, Failed("u")),
                          One(1, Failed("h", ReadOutcome::HttpError)), One(1, Failed("b", ReadOutcome::BadDocument)),
                          One(1, News(Kind::LogFailed, "l")), One(2, Failed("t2", ReadOutcome::Timeout)), Timer(10)}),
                   {Told(0, JournalLevel::Warning, "line of first0"), Told(0.333333, JournalLevel::Warning, "line of first1"),
                    Told(0.666667, JournalLevel::Warning, "line of first2"),
                    Told(10, JournalLevel::Error, "1 more unit cannot write its log: l; lines are lost until writing works again"),
                    Told(10, JournalLevel::Warning, "1 more unit http_error: h"),
                    Told(10, JournalLevel::Warning, "1 more unit unreachable: u"),
                    Told(10, JournalLevel::Warning, "2 more units timeout: t1, t2"),
                    Told(10, JournalLevel::Warning, "1 more unit bad_document: b"),
                    Told(10, JournalLevel::Info, "1 more unit reading again: r"),
                    Told(10, JournalLevel::Info, "1 more unit writing its log again: w")}},
        DigestCase{"reminders_say_still",
                   Steps({Burst(0, 3, "first", Kind::StillFailing, ReadOutcome::Unreachable),
                          Burst(1, 5, "still", Kind::StillFailing, ReadOutcome::Unreachable),
                          Burst(2, 4, "still", Kind::StillFailing, ReadOutcome::Timeout),
                          One(3, Failed("new", ReadOutcome::Timeout)), Timer(10)}),
                   {Told(0, JournalLevel::Warning, "line of first0"), Told(0.333333, JournalLevel::Warning, "line of first1"),
                    Told(0.666667, JournalLevel::Warning, "line of first2"),
                    Told(10, JournalLevel::Warning, "5 more units still unreachable: still0, still1, still2 and 2 others"),
                    Told(10, JournalLevel::Warning, "5 more units timeout (4 of them still): still0, still1, still2 and 2 others")}},
        // The timer came late: the news after the window's end first ends it.
        DigestCase{"a_window_past_its_end_is_told_before_new_news",
                   Steps({Burst(0, 4, "u", Kind::Failed, ReadOutcome::Unreachable), One(12, Failed("late"))}),
                   {Told(0, JournalLevel::Warning, "line of u0"), Told(0.25, JournalLevel::Warning, "line of u1"),
                    Told(0.5, JournalLevel::Warning, "line of u2"),
                    Told(12, JournalLevel::Warning, "1 more unit unreachable: u3"),
                    Told(12, JournalLevel::Warning, "line of late")}},
        // Each window starts with the first news after the last one ended.
        DigestCase{"a_new_window_tells_the_first_few_again",
                   Steps({Burst(0, 5, "a", Kind::Failed, ReadOutcome::Unreachable), Timer(10),
                          Burst(10.5, 5, "b", Kind::Failed, ReadOutcome::Unreachable), Timer(20), Timer(20.5)}),
                   {Told(0, JournalLevel::Warning, "line of a0"), Told(0.2, JournalLevel::Warning, "line of a1"),
                    Told(0.4, JournalLevel::Warning, "line of a2"),
                    Told(10, JournalLevel::Warning, "2 more units unreachable: a3, a4"),
                    Told(10.5, JournalLevel::Warning, "line of b0"), Told(10.7, JournalLevel::Warning, "line of b1"),
                    Told(10.9, JournalLevel::Warning, "line of b2"),
                    Told(20.5, JournalLevel::Warning, "2 more units unreachable: b3, b4")}}),
    [](const auto& info) { return info.param.name; });

// Flush takes no time and does not wait for the window's end: of five news at 0, three are told
// alone and the last two summed up as soon as it is called. Afterwards no window is open, so
// WindowEnd is empty and there is nothing left for a timer to wait for.
TEST(JournalDigest, FlushTellsWhatIsHeldAtOnce) {
    std::vector<std::string> lines;
    kx70::JournalDigest digest([&](JournalLevel level, const std::string& text) { lines.push_back(Line(level, text)); });
    for (int i = 0; i < 5; ++i) digest.Tell(Failed("u" + std::to_string(i)), At(0));
    EXPECT_EQ(lines.size(), kx70::kToldAlone);
    EXPECT_EQ(digest.WindowEnd(), At(10));
    digest.Flush();
    EXPECT_EQ(lines.back(), Line(JournalLevel::Warning, "2 more units unreachable: u3, u4"));
    EXPECT_EQ(digest.WindowEnd(), std::nullopt);
}

// A fleet of 10,000 units whose news never stops, of every kind, with the timer on time:
// no 60 seconds hold more lines than the bound, whatever the fleet's size.
TEST(JournalDigest, LinesPerMinuteAreBoundedWhateverTheFleetsSize) {
    constexpr Kind kKinds[] = {Kind::Failed, Kind::StillFailing, Kind::Reading, Kind::LogFailed, Kind::LogWriting};
    constexpr ReadOutcome kOutcomes[] = {ReadOutcome::HttpError, ReadOutcome::Unreachable, ReadOutcome::Timeout,
                                         ReadOutcome::BadDocument};
    // Filled in order of time, since now only grows; the binary search below relies on that.
    std::vector<double> toldAt;
    double now = 0;
    kx70::JournalDigest digest([&](JournalLevel, const std::string&) { toldAt.push_back(now); });
    std::size_t news = 0;
    for (int tenth = 0; tenth < 3000; ++tenth) {  // five minutes
        // Worked out from the counter rather than added up, so that no rounding error gathers and
        // each window's end falls exactly on a step. A window ended a tenth late would shift those
        // after it and upset the exact count at the end.
        now = tenth / 10.0;
        // The timer goes before the news of the same moment, so it is the timer that ends a due
        // window and the first news after it opens the next. WindowEnd is empty before the first
        // news, and then there is nothing to end.
        if (const auto end = digest.WindowEnd(); end && At(now) >= *end) digest.EndWindowBy(At(now));
        // The counter runs on across steps: the kind changes with each news and the outcome after
        // every five, so 20 news in a row hold every pair, and the 1000 of one step fill every
        // kind of summary.
        for (int unit = 0; unit < 1000; ++unit, ++news)
            digest.Tell(News(kKinds[news % 5], "u" + std::to_string(unit), kOutcomes[news / 5 % 4]), At(now));
    }
    // Three lines told alone and seven summaries, one for each of the four outcomes, reading
    // again, and logs failing and writing again. Over 300 seconds windows start at 0, 10 and so on
    // to 290: 29 of them end, and the last has told just its three single lines, 293 in all.
    const std::size_t perWindow = kx70::kToldAlone + kx70::kSummaryKinds;
    EXPECT_EQ(perWindow, 10u);
    for (std::size_t first = 0; first < toldAt.size(); ++first) {
        const auto end = std::lower_bound(toldAt.begin(), toldAt.end(), toldAt[first] + 60);
        // Windows of 10 s: a minute sees the summaries of 6 and the single lines of 7.
        EXPECT_LE(static_cast<std::size_t>(end - toldAt.begin()) - first, 6 * kx70::kSummaryKinds + 7 * kx70::kToldAlone);
    }
    // Every window told in full but the last, still open.
    EXPECT_EQ(toldAt.size(), 29 * perWindow + kx70::kToldAlone);
}

}  // namespace
