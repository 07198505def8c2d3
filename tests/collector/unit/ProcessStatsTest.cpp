// The process's own figures: /proc's lines read right whatever the program's name holds, and
// the figures of this very process agree with what it can see of itself.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "collector/metrics/ProcessStats.h"

namespace kx70 {
namespace {

// A stat line of proc(5) with the given command name: utime 250, stime 125, starttime 4200,
// vsize 1132462080, rss 10752 pages.
std::string StatLine(const std::string& name) {
    return "4242 (" + name +
           ") S 1 4242 4242 0 -1 4194560 2100 0 0 0 250 125 0 0 20 0 5 0 4200 1132462080 10752 "
           "18446744073709551615 1 1 0 0 0 0 0 4096 0 0 0 0 17 1 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
}

struct StatCase {
    const char* what;
    std::string text;
    bool reads;
};

void PrintTo(const StatCase& c, std::ostream* os) { *os << c.what; }

class ProcStatTest : public ::testing::TestWithParam<StatCase> {};

TEST_P(ProcStatTest, TakesTheFieldsAfterTheName) {
    const std::optional<ProcStatFields> fields = ParseProcStat(GetParam().text);
    ASSERT_EQ(fields.has_value(), GetParam().reads);
    if (!fields) return;
    EXPECT_EQ(fields->userTicks, 250u);
    EXPECT_EQ(fields->systemTicks, 125u);
    EXPECT_EQ(fields->startTicks, 4200u);
    EXPECT_EQ(fields->virtualBytes, 1132462080u);
    EXPECT_EQ(fields->residentPages, 10752u);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ProcStatTest,
    ::testing::Values(StatCase{"plain name", StatLine("kx70d"), true},
                      StatCase{"name with blanks", StatLine("kx 70 d"), true},
                      StatCase{"name with parentheses and digits", StatLine("a) 1 2 3 (b"), true},
                      StatCase{"name ending in a parenthesis", StatLine("x)"), true},
                      StatCase{"no line feed", StatLine("kx70d").substr(0, StatLine("kx70d").size() - 1), true},
                      StatCase{"empty", "", false}, StatCase{"no name", "4242 S 1 2 3", false},
                      StatCase{"cut before rss", "4242 (kx70d) S 1 4242 4242 0 -1 4194560 2100 0 0 0 250 125 0 0 20 0 5 0 4200 1132462080", false},
                      StatCase{"a field not a number", "4242 (kx70d) S 1 4242 4242 0 -1 4194560 2100 0 0 0 x 125 0 0 20 0 5 0 4200 1 2", false}));

TEST(ProcStatTest, BootTimeIsTheBtimeLine) {
    EXPECT_EQ(ParseBootTime("cpu  1 2 3\nintr 5 6\nctxt 9\nbtime 1765700000\nprocesses 77\n"), 1765700000);
    EXPECT_EQ(ParseBootTime("btime 12"), 12);
    EXPECT_EQ(ParseBootTime("cpu 1\nxbtime 5\n"), std::nullopt);
    EXPECT_EQ(ParseBootTime("btime x\n"), std::nullopt);
    EXPECT_EQ(ParseBootTime(""), std::nullopt);
}

// Files opened here are counted, and only those: the listing's own descriptor is not.
TEST(ProcessStatsTest, CountsTheDescriptorsThisProcessHolds) {
    const ProcessStats before = ReadProcessStats();
    ASSERT_TRUE(before.openFds);
    std::vector<int> opened;
    for (int i = 0; i < 5; ++i) opened.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const ProcessStats during = ReadProcessStats();
    for (const int fd : opened) ::close(fd);
    ASSERT_TRUE(during.openFds);
    EXPECT_EQ(*during.openFds, *before.openFds + 5);
    EXPECT_EQ(*ReadProcessStats().openFds, *before.openFds);
}

TEST(ProcessStatsTest, FiguresOfThisProcessAgreeWithItsOwnView) {
    const ProcessStats stats = ReadProcessStats();
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    ASSERT_TRUE(stats.maxFds);
    EXPECT_EQ(*stats.maxFds, limit.rlim_cur);

    ASSERT_TRUE(stats.residentBytes && stats.virtualBytes);
    EXPECT_GT(*stats.residentBytes, 0u);
    EXPECT_LE(*stats.residentBytes, *stats.virtualBytes);

    // The CPU time of this process can be asked for directly; /proc counts it in ticks.
    const std::clock_t used = std::clock();
    ASSERT_NE(used, static_cast<std::clock_t>(-1));
    const double usedSeconds = static_cast<double>(used) / CLOCKS_PER_SEC;
    ASSERT_TRUE(stats.cpuSeconds);
    EXPECT_LE(*stats.cpuSeconds, usedSeconds + 0.02);

    // This test binary started within its time limit before now.
    ASSERT_TRUE(stats.startTimeSeconds);
    const auto now = static_cast<double>(std::time(nullptr));
    EXPECT_LE(*stats.startTimeSeconds, now + 1);
    EXPECT_GT(*stats.startTimeSeconds, now - 600);
}

}  // namespace
}  // namespace kx70
