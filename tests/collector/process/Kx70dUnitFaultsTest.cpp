// kx70d's fault table for units, disks and the clock, through the real process: what the
// journal says, what /metrics counts, and that every good read has its whole log line.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "collector/Kx70dProcess.h"
#include "collector/LogFiles.h"
#include "collector/LoopbackUnits.h"
#include "support/ChildProcess.h"
#include "support/SampleDocuments.h"
#include "support/ScriptedHttpServer.h"
#include "support/TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kx70::test::Bytes;
using kx70::test::ChildProcess;
using kx70::test::FreeLoopbackPort;
using kx70::test::AllLogLines;
using kx70::test::AsRoot;
using kx70::test::ExpectEveryGoodReadLogged;
using kx70::test::HttpAnswer;
using kx70::test::Kx70d;
using kx70::test::kNobody;
using kx70::test::LogLines;
using kx70::test::ReadsSeries;
using kx70::test::UnitSeries;
using kx70::test::ScriptedHttpServer;
using kx70::test::SimulatedUnit;
using kx70::test::TodaysLog;
using kx70::test::UnansweredPort;
using kx70::test::WaitForLines;

void GiveToChild(const std::string& path) {
    if (AsRoot() && ::chown(path.c_str(), kNobody, kNobody) != 0) throw std::runtime_error("chown " + path);
}

// ---- Units ----

// Down is "connection refused": a unit that is switched off or restarting refuses; one
// that answers with errors is a different, rarer fault the read tests already cover.
TEST(Kx70dUnitFaults, AFlappingUnitIsToldOnceAndEveryGoodReadLogged) {
    kx70::test::TemporaryFolder root;
    const std::uint16_t port = static_cast<std::uint16_t>(FreeLoopbackPort());
    const std::string address = "127.0.0.1:" + std::to_string(port);
    auto unit = std::make_unique<ScriptedHttpServer>(port);
    unit->Play({HttpAnswer("200 OK", kx70::test::kRoomCellarDocument)});
    Kx70d kx70d({"--unit", "flap=" + address, "--interval", "1", "--log-folder", root.Path()});

    double ok = 0, refused = 0;
    for (int flap = 0; flap < 2; ++flap) {
        ok += 2;
        ASSERT_TRUE(kx70d.WaitForCount(ReadsSeries("flap", "ok"), ok, 10s)) << kx70d.Err();
        EXPECT_EQ(kx70d.Count(UnitSeries("kx70_unit_up", "flap")), 1);
        unit.reset();  // down: the port refuses
        refused += 2;
        ASSERT_TRUE(kx70d.WaitForCount(ReadsSeries("flap", "unreachable"), refused, 10s)) << kx70d.Err();
        EXPECT_EQ(kx70d.Count(UnitSeries("kx70_unit_up", "flap")), 0);
        unit = std::make_unique<ScriptedHttpServer>(port);
        unit->Play({HttpAnswer("200 OK", kx70::test::kRoomCellarDocument)});
    }
    ASSERT_TRUE(kx70d.WaitForCount(ReadsSeries("flap", "ok"), ok + 1, 10s)) << kx70d.Err();
    EXPECT_EQ(kx70d.Count(UnitSeries("kx70_unit_up", "flap")), 1);

    // The same failure again within ten minutes is not told again, so neither is its end.
    const std::string unitText = "kx70d: unit flap (" + address + "): ";
    EXPECT_EQ(kx70d.JournalLines("unit flap"),
              (std::vector<std::string>{"<4>" + unitText + "unreachable: Connection refused (Error #111)",
                                        "<6>" + unitText + "reading again"}))
        << kx70d.Err();
    EXPECT_EQ(kx70d.Count(ReadsSeries("flap", "skipped_busy")), 0);
    ExpectEveryGoodReadLogged(kx70d, "flap", root.Path());
}

// Each dead unit's connection attempt is dropped unanswered, so every read waits out the
// 5 s connect bound while the ticks in between find it busy.
TEST(Kx70dUnitFaults, AllUnitsDeadAtOnceNeitherPileUpNorDelayAGoodUnit) {
    constexpr int kDead = 200;
    kx70::test::TemporaryFolder root;
    SimulatedUnit good;
    std::vector<std::unique_ptr<UnansweredPort>> dead;
    std::vector<std::string> args{"--unit", "good=" + good.Address(), "--interval", "1", "--log-folder", root.Path()};
    for (int i = 0; i < kDead; ++i) {
        dead.push_back(std::make_unique<UnansweredPort>());
        args.insert(args.end(), {"--unit", "dead" + std::to_string(i) + "=127.0.0.1:" + std::to_string(dead.back()->Port())});
    }
    const auto started = std::chrono::steady_clock::now();
    Kx70d kx70d(args);

    // Two rounds of timeouts for every dead unit.
    auto sum = [](const std::string& scrape, const std::string& outcome) {
        double total = 0;
        for (int i = 0; i < kDead; ++i)
            total += Kx70d::ValueIn(scrape, ReadsSeries("dead" + std::to_string(i), outcome)).value_or(0);
        return total;
    };
    std::string scrape;
    ASSERT_TRUE(kx70d.WaitForScrape(
        [&](const std::string& text) {
            scrape = text;
            return sum(text, "timeout") >= 2 * kDead;
        },
        25s))
        << kx70d.Err();
    const std::chrono::duration<double> ran = std::chrono::steady_clock::now() - started;

    // One read per unit at a time: between two timeouts the ticks found it busy.
    EXPECT_GE(sum(scrape, "skipped_busy"), 4 * sum(scrape, "timeout"));
    EXPECT_EQ(sum(scrape, "ok") + sum(scrape, "unreachable"), 0);
    // The good unit kept its grid: a read each second since the start, none missed.
    const double goodReads = Kx70d::ValueIn(scrape, ReadsSeries("good", "ok")).value_or(0);
    EXPECT_GE(goodReads, std::floor(ran.count()) - 2);
    EXPECT_EQ(Kx70d::ValueIn(scrape, ReadsSeries("good", "skipped_busy")), 0);
    EXPECT_EQ(Kx70d::ValueIn(scrape, ReadsSeries("good", "skipped_late")), 0);
    // Told once per unit, not once per timeout, and the burst folded: the first few units
    // on their own, the rest in one line at the end of the digest's window.
    const std::string summary = "<4>kx70d: " + std::to_string(kDead - 3) + " more units timeout: ";
    ASSERT_TRUE(kx70d.Process().WaitForErr(summary, 15s)) << kx70d.Err().substr(0, 2000);
    const auto told = kx70d.JournalLines(": timeout: Connection timed out");
    ASSERT_EQ(told.size(), 3u) << kx70d.Err().substr(0, 2000);
    for (const std::string& line : told) EXPECT_TRUE(line.starts_with("<4>kx70d: unit dead")) << line;
    const auto folded = kx70d.JournalLines(summary);
    ASSERT_EQ(folded.size(), 1u) << kx70d.Err().substr(0, 2000);
    EXPECT_TRUE(folded[0].ends_with(" and " + std::to_string(kDead - 6) + " others")) << folded[0];
    EXPECT_EQ(kx70d.JournalLines(" more unit").size(), 1u) << kx70d.Err().substr(0, 2000);
    EXPECT_TRUE(kx70d.JournalLines("unit good").empty());
    ExpectEveryGoodReadLogged(kx70d, "good", root.Path() + "/good");
}

// The journal's bound through the process: 300 units that refuse, and one whose error text
// changes every read, for a minute of reads. Each unit is told once, most of them folded
// into one summary line, and every line carries its priority.
TEST(Kx70dJournal, AFleetDownAndAChangingErrorTextWriteAFewLinesAMinute) {
    constexpr int kRefusing = 300;
    constexpr int kReadsOfTheChattyUnit = 60;
    std::vector<std::unique_ptr<kx70::test::RefusingPort>> refusing;
    std::vector<std::string> args{"--interval", "1"};
    for (int i = 0; i < kRefusing; ++i) {
        refusing.push_back(std::make_unique<kx70::test::RefusingPort>());
        args.insert(args.end(), {"--unit", "down" + std::to_string(i) + "=127.0.0.1:" + std::to_string(refusing.back()->Port())});
    }
    // A comma where the point belongs, in a value that changes with every read.
    ScriptedHttpServer chatty;
    std::vector<kx70::test::ScriptedAnswer> answers;
    for (int read = 0; read < 2 * kReadsOfTheChattyUnit; ++read)
        answers.push_back(HttpAnswer("200 OK", "<?xml version=\"1.0\"?>\r\n<Unit>\r\n<Sensors>\r\n<Name>Room</Name>\r\n"
                                               "<Temper>21," + std::to_string(read) + "</Temper>\r\n</Sensors>\r\n"));
    chatty.Play(answers);
    args.insert(args.end(), {"--unit", "chatty=" + chatty.Address()});
    Kx70d kx70d(args);

    ASSERT_TRUE(kx70d.WaitForCount(ReadsSeries("chatty", "bad_document"), kReadsOfTheChattyUnit, 100s)) << kx70d.Err();
    // The refusing units failed read after read meanwhile.
    ASSERT_GE(kx70d.Count(ReadsSeries("down299", "unreachable")), kReadsOfTheChattyUnit / 2);
    const auto lines = kx70d.JournalLines("");
    RecordProperty("journal_lines", static_cast<int>(lines.size()));

    // Each unit told once: on its own line, or counted in a summary.
    int unitsTold = 0, unitLines = 0, summaries = 0;
    for (const std::string& line : lines) {
        EXPECT_TRUE(line.starts_with("<3>kx70d: ") || line.starts_with("<4>kx70d: ") || line.starts_with("<6>kx70d: "))
            << line;
        if (line.starts_with("<6>kx70d: reading ")) continue;
        EXPECT_TRUE(line.starts_with("<4>")) << line;  // a unit's failure is a warning
        if (line.find(" more unit") != std::string::npos) {
            ++summaries;
            unitsTold += std::stoi(line.substr(std::string("<4>kx70d: ").size()));
        } else {
            ++unitLines;
            ++unitsTold;
        }
    }
    EXPECT_EQ(unitsTold, kRefusing + 1) << kx70d.Err();
    EXPECT_EQ(unitLines, 3) << kx70d.Err();
    EXPECT_LE(summaries, 2) << kx70d.Err();  // unreachable, and bad_document unless told on its own
    EXPECT_LE(lines.size(), 6u) << kx70d.Err();
    EXPECT_EQ(kx70d.JournalLines("chatty").size(), kx70d.JournalLines("bad_document").size()) << kx70d.Err();
    EXPECT_EQ(kx70d.JournalLines("bad_document").size(), 1u) << kx70d.Err();
}

TEST(Kx70dUnitFaults, AUnitStallingNineSecondsIsReadAndLoggedWhileOthersKeepTheirSchedule) {
    kx70::test::TemporaryFolder root;
    SimulatedUnit good;
    SimulatedUnit stall({"--delay-ms", "9000"});
    const auto started = std::chrono::steady_clock::now();
    Kx70d kx70d({"--unit", "good=" + good.Address(), "--unit", "stall=" + stall.Address(), "--interval", "1",
                 "--log-folder", root.Path()});
    ASSERT_TRUE(kx70d.WaitForCount(ReadsSeries("stall", "ok"), 1, 15s)) << kx70d.Err();
    const std::string scrape = kx70d.Scrape();
    const std::chrono::duration<double> ran = std::chrono::steady_clock::now() - started;

    EXPECT_EQ(Kx70d::ValueIn(scrape, ReadsSeries("stall", "ok")), 1);
    EXPECT_GE(Kx70d::ValueIn(scrape, ReadsSeries("stall", "skipped_busy")).value_or(0), 8);
    EXPECT_EQ(Kx70d::ValueIn(scrape, "kx70_read_duration_seconds_bucket{unit=\"stall\",le=\"5\"}"), 0);
    EXPECT_EQ(Kx70d::ValueIn(scrape, "kx70_read_duration_seconds_bucket{unit=\"stall\",le=\"10\"}"), 1);
    EXPECT_GE(Kx70d::ValueIn(scrape, ReadsSeries("good", "ok")).value_or(0), std::floor(ran.count()) - 2);
    EXPECT_EQ(Kx70d::ValueIn(scrape, ReadsSeries("good", "skipped_busy")), 0);
    EXPECT_EQ(Kx70d::ValueIn(scrape, ReadsSeries("good", "skipped_late")), 0);
    EXPECT_TRUE(kx70d.JournalLines("unit ").empty()) << kx70d.Err();
    ExpectEveryGoodReadLogged(kx70d, "stall", root.Path() + "/stall");
    ExpectEveryGoodReadLogged(kx70d, "good", root.Path() + "/good");
}

// The event loop held past its ticks (here: the process stopped) drops them, counted.
TEST(Kx70dUnitFaults, TicksDroppedWhileTheProcessWasHeldAreCountedAsLate) {
    kx70::test::TemporaryFolder root;
    SimulatedUnit good;
    Kx70d kx70d({"--unit", "good=" + good.Address(), "--interval", "1", "--log-folder", root.Path()});
    ASSERT_TRUE(kx70d.WaitForCount(ReadsSeries("good", "ok"), 2, 10s)) << kx70d.Err();
    kx70d.Process().Signal(SIGSTOP);
    std::this_thread::sleep_for(3500ms);  // the fault itself: held for three and a half ticks
    kx70d.Process().Signal(SIGCONT);
    ASSERT_TRUE(kx70d.WaitForCount(ReadsSeries("good", "skipped_late"), 2, 10s)) << kx70d.Err();
    EXPECT_LE(kx70d.Count(ReadsSeries("good", "skipped_late")), 3);
    EXPECT_EQ(kx70d.Count(ReadsSeries("good", "skipped_busy")), 0);
    EXPECT_TRUE(kx70d.JournalLines("unit good").empty()) << kx70d.Err();
    ExpectEveryGoodReadLogged(kx70d, "good", root.Path());
}

// ---- Disks ----

struct DiskScene {
    std::string root;       // everything under it is counted
    std::string logFolder;  // as configured
    std::string unitFolder;
    std::string today;
    Kx70d* kx70d;
};

struct DiskCase {
    std::string name;
    std::function<void(const DiskScene&)> fault;
    std::function<void(const DiskScene&)> mend;
    std::string problem;  // the journal's reason; empty: nothing is lost
};

void PrintTo(const DiskCase& c, std::ostream* os) { *os << c.name; }

class Kx70dDiskFaults : public ::testing::TestWithParam<DiskCase> {};

TEST_P(Kx70dDiskFaults, LinesLostAreToldAndCountedAndLoggingResumes) {
    const DiskCase& c = GetParam();
    kx70::test::TemporaryFolder root;
    GiveToChild(root.Path());
    SimulatedUnit good;
    const std::string logFolder = root.Path() + "/logs";
    fs::create_directory(logFolder);
    GiveToChild(logFolder);
    Kx70d kx70d({"--unit", "good=" + good.Address(), "--interval", "1", "--log-folder", logFolder}, {},
                Kx70d::User::NobodyWhenRoot);
    const DiskScene scene{root.Path(), logFolder, logFolder + "/good", TodaysLog(logFolder + "/good"), &kx70d};
    ASSERT_TRUE(WaitForLines(scene.today, 2, 10s)) << kx70d.Err();

    c.fault(scene);
    const std::string told = "kx70d: unit good: log " + scene.today + ": ";
    if (!c.problem.empty()) {
        ASSERT_TRUE(kx70d.Process().WaitForErr(told + "cannot write: " + c.problem, 10s)) << kx70d.Err();
        ASSERT_TRUE(kx70d.WaitForCount(UnitSeries("kx70_log_write_errors_total", "good"), 2, 10s)) << kx70d.Err();
    }
    c.mend(scene);
    const double okMended = kx70d.Count(ReadsSeries("good", "ok"));
    ASSERT_TRUE(kx70d.WaitForCount(ReadsSeries("good", "ok"), okMended + 2, 10s)) << kx70d.Err();
    ASSERT_TRUE(WaitForLines(scene.today, 2, 10s)) << kx70d.Err();

    // Lines lost are kx70d's own fault, an error; writing again is news, no more.
    std::vector<std::string> expected;
    if (!c.problem.empty())
        expected = {"<3>" + told + "cannot write: " + c.problem + "; lines are lost until writing works again",
                    "<6>" + told + "writing again"};
    EXPECT_EQ(kx70d.JournalLines("unit good"), expected) << kx70d.Err();
    if (c.problem.empty()) {
        EXPECT_EQ(kx70d.Count(UnitSeries("kx70_log_write_errors_total", "good")), 0);
    }
    ExpectEveryGoodReadLogged(kx70d, "good", scene.root);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Kx70dDiskFaults,
    ::testing::Values(
        // The day's file turns into /dev/full: the old bytes kept under another name, the
        // swap one rename so no line falls between.
        DiskCase{"full_disk",
                 [](const DiskScene& s) {
                     fs::create_hard_link(s.today, s.today + ".before");
                     fs::create_symlink("/dev/full", s.today + ".full");
                     fs::rename(s.today + ".full", s.today);
                 },
                 [](const DiskScene& s) { fs::remove(s.today); }, "No space left on device"},
        // Gone from under the process (moved, so the test can count what was written).
        DiskCase{"log_folder_removed", [](const DiskScene& s) { fs::rename(s.logFolder, s.root + "/gone"); },
                 [](const DiskScene&) {}, ""},
        DiskCase{"unit_folder_removed", [](const DiskScene& s) { fs::rename(s.unitFolder, s.root + "/gone"); },
                 [](const DiskScene&) {}, ""},
        // A read-only folder does not stop the open file; the next opening of the file
        // (here after rotation's SIGHUP, else at midnight) fails until it is writable.
        DiskCase{"read_only_folder",
                 [](const DiskScene& s) {
                     fs::permissions(s.today, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
                     fs::permissions(s.unitFolder, fs::perms::owner_read | fs::perms::owner_exec |
                                                        fs::perms::group_read | fs::perms::group_exec |
                                                        fs::perms::others_read | fs::perms::others_exec);
                     s.kx70d->Process().Signal(SIGHUP);
                 },
                 [](const DiskScene& s) {
                     fs::permissions(s.unitFolder, fs::perms::owner_write, fs::perm_options::add);
                     fs::permissions(s.today, fs::perms::owner_write, fs::perm_options::add);
                 },
                 "Permission denied"}),
    [](const auto& info) { return info.param.name; });

// ---- The clock ----

// kx70d with its wall clock set back or forth to start at utcStart, in zone; its timers
// and read bounds stay on the real steady clock.
std::vector<std::string> FakeClock(const std::string& zone, const std::string& utcStart) {
    std::tm start{};
    ::strptime(utcStart.c_str(), "%Y-%m-%d %H:%M:%S", &start);
    const long offset = static_cast<long>(::timegm(&start) - std::time(nullptr));
    const char* asan = std::getenv("ASAN_OPTIONS");
    return {"LD_PRELOAD=" FAKETIME_LIBRARY, "FAKETIME=" + std::string(offset >= 0 ? "+" : "") + std::to_string(offset),
            "FAKETIME_DONT_FAKE_MONOTONIC=1", "TZ=" + zone,
            // libfaketime comes before the sanitizer's runtime in the sanitizer build.
            "ASAN_OPTIONS=" + std::string(asan ? asan : "") + ":verify_asan_link_order=0"};
}

std::vector<std::string> Stamps(const std::vector<std::string>& lines) {
    std::vector<std::string> stamps;
    for (const std::string& line : lines) stamps.push_back(line.substr(0, 14));
    return stamps;
}

TEST(Kx70dClock, MidnightStartsTheNewDaysFileAndLosesNoLine) {
    kx70::test::TemporaryFolder root;
    SimulatedUnit good;
    // 23:59:57 summer time in Berlin.
    Kx70d kx70d({"--unit", "good=" + good.Address(), "--interval", "1", "--log-folder", root.Path()},
                FakeClock("Europe/Berlin", "2026-10-24 21:59:57"));
    const std::string before = root.Path() + "/good/KX70d20261024.txt";
    const std::string after = root.Path() + "/good/KX70d20261025.txt";
    ASSERT_TRUE(WaitForLines(after, 3, 15s)) << kx70d.Err();

    const auto old = Stamps(LogLines(before));
    const auto fresh = Stamps(LogLines(after));
    ASSERT_GE(old.size(), 1u);
    for (const std::string& stamp : old) EXPECT_TRUE(stamp.starts_with("202610242359")) << stamp;
    for (const std::string& stamp : fresh) EXPECT_TRUE(stamp.starts_with("202610250000")) << stamp;
    EXPECT_TRUE(std::is_sorted(old.begin(), old.end()));
    EXPECT_TRUE(std::is_sorted(fresh.begin(), fresh.end()));
    EXPECT_TRUE(kx70d.JournalLines("unit good").empty()) << kx70d.Err();
    ExpectEveryGoodReadLogged(kx70d, "good", root.Path());
}

TEST(Kx70dClock, SummerTimeEndingGoesOnInTheOpenFileInWriteOrder) {
    kx70::test::TemporaryFolder root;
    SimulatedUnit good;
    // 02:59:57 summer time, three seconds before the clocks go back to 02:00 winter time.
    Kx70d kx70d({"--unit", "good=" + good.Address(), "--interval", "1", "--log-folder", root.Path()},
                FakeClock("Europe/Berlin", "2026-10-25 00:59:57"));
    const std::string log = root.Path() + "/good/KX70d20261025.txt";
    ASSERT_TRUE(kx70d.WaitForScrape(
        [&](const std::string&) {
            const auto stamps = Stamps(LogLines(log));
            return std::count_if(stamps.begin(), stamps.end(),
                                 [](const std::string& s) { return s.starts_with("202610250200"); }) >= 3;
        },
        15s))
        << kx70d.Err();

    // Summer time's last seconds, then winter time's first, in the order written.
    const auto stamps = Stamps(LogLines(log));
    const auto back = std::find_if(stamps.begin(), stamps.end(), [&](const std::string& s) { return s < stamps[0]; });
    ASSERT_NE(back, stamps.begin());
    ASSERT_NE(back, stamps.end());
    for (auto s = stamps.begin(); s != back; ++s) EXPECT_TRUE(s->starts_with("202610250259")) << *s;
    for (auto s = back; s != stamps.end(); ++s) EXPECT_TRUE(s->starts_with("202610250200")) << *s;
    EXPECT_TRUE(std::is_sorted(stamps.begin(), back));
    EXPECT_TRUE(std::is_sorted(back, stamps.end()));
    EXPECT_EQ(AllLogLines(root.Path()).size(), stamps.size()) << "lines in another file";
    EXPECT_TRUE(kx70d.JournalLines("unit good").empty()) << kx70d.Err();
    ExpectEveryGoodReadLogged(kx70d, "good", root.Path());
}

// KeepDays through the process's own clock: a day's logs past their days go at start, and
// the next day's as that day begins; newer ones stay.
TEST(Kx70dClock, KeepDaysDeletesOldLogsAtStartAndAsEachDayBegins) {
    kx70::test::TemporaryFolder root;
    SimulatedUnit good;
    const std::string logs = root.Path() + "/logs";
    const std::string day = logs + "/good/KX70d202610";
    for (const char* date : {"16", "17", "23"}) {
        fs::create_directories(logs + "/good");
        std::ofstream(day + date + ".txt", std::ios::binary) << "202610" << date << "120000;1.0\r\n";
    }
    const std::string file = root.Path() + "/kx70d.conf";
    std::ofstream(file, std::ios::binary) << "[Collector]\nKeepDays=7\nInterval=1\nLogFolder=" << logs
                                          << "\n[Unit good]\nAddress=" << good.Address() << "\n";
    // 23:59:57 summer time in Berlin.
    Kx70d kx70d({"--config", file}, FakeClock("Europe/Berlin", "2026-10-24 21:59:57"));
    ASSERT_TRUE(WaitForLines(day + "25.txt", 1, 15s)) << kx70d.Err();
    ASSERT_TRUE(kx70d.WaitForScrape([&](const std::string&) { return !fs::exists(day + "17.txt"); }, 10s)) << kx70d.Err();

    // One at start, one at midnight: each told once, as it went.
    EXPECT_EQ(kx70d.JournalLines("daily log"),
              std::vector<std::string>(2, "<6>kx70d: deleted 1 daily log older than 7 days"));
    EXPECT_FALSE(fs::exists(day + "16.txt"));
    for (const char* kept : {"23", "24", "25"}) EXPECT_TRUE(fs::exists(day + kept + ".txt")) << kept;
}

}  // namespace
