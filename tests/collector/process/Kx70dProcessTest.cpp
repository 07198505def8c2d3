// The kx70d program itself: its command line's exit statuses and texts, SIGTERM while a
// read waits, SIGHUP after the logs were rotated.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "collector/LogFiles.h"
#include "collector/LoopbackUnits.h"
#include "support/ChildProcess.h"
#include "support/ScriptedHttpServer.h"
#include "support/TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kx70::test::Bytes;
using kx70::test::ChildProcess;
using kx70::test::TodaysLog;
using kx70::test::WaitForLines;
using kx70::test::ScriptedAnswer;
using kx70::test::ScriptedHttpServer;
using kx70::test::SimulatedUnit;

// A metrics port of the test's own: on the default one, tests running side by side would
// keep each other's kx70d from starting.
std::string MetricsAddress() { return "127.0.0.1:" + std::to_string(kx70::test::FreeLoopbackPort()); }

// "%F" in args and texts stands for a configuration file holding file.
struct CommandCase {
    // Ends up in the test's own name through the generator at the foot of the table, so it must be
    // unique and hold only letters, digits and underscores.
    std::string name;
    std::vector<std::string> args;
    int status;
    std::string out;  // standard output starts with this
    std::string err;  // standard error, whole
    // Written to disk even when empty, so a row without text still has an empty file at %F. The
    // text may hold %F too, which lets a configuration name paths next to itself.
    std::string file;
};

// GoogleTest finds this by argument type and prints a failing row by its name instead of dumping
// the struct's bytes.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

std::string WithFile(std::string text, const std::string& path) {
    // The search goes on behind the inserted path, so a path that itself holds "%F" is not
    // expanded again without end. With the path "/t/k", "%F/logs" becomes "/t/k/logs" and the next
    // search starts at 4.
    for (auto at = text.find("%F"); at != std::string::npos; at = text.find("%F", at + path.size()))
        text.replace(at, 2, path);
    return text;
}

class Kx70dCommandLine : public ::testing::TestWithParam<CommandCase> {};

TEST_P(Kx70dCommandLine, ExitStatusAndTexts) {
    const CommandCase& c = GetParam();
    kx70::test::TemporaryFolder folder;
    const std::string file = folder.Path() + "/kx70d.conf";
    // The stream is a temporary, closed at the end of this statement, so the whole text is on disk
    // before the child starts.
    std::ofstream(file, std::ios::binary) << WithFile(c.file, file);
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(WithFile(arg, file));
    ChildProcess kx70d(KX70D_PATH, args);
    const auto status = kx70d.WaitForExit(10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, c.status);
    const std::string out = WithFile(c.out, file);
    // Only the beginning is compared, as what follows, such as libcurl's version, differs between
    // machines. Output shorter than expected fails the comparison instead of throwing. An empty
    // expectation matches any output.
    EXPECT_EQ(kx70d.Out().substr(0, out.size()), out);
    EXPECT_EQ(kx70d.Err(), WithFile(c.err, file));
    // A check leaves nothing behind, not even the folders it found could be made.
    std::vector<std::string> left;
    // Only the top level is listed, which is enough: had the check made %F.d/a/b, kx70d.conf.d
    // would show up here next to the file.
    for (const auto& entry : fs::directory_iterator(folder.Path())) left.push_back(entry.path().string());
    EXPECT_EQ(left, std::vector<std::string>{file});
}

// Three problems, each on its own line; the unit is no URL but a host name or address.
const std::string kBadFile = "[Unit a]\nAddress=http://192.168.1.5/temper.xml\nPort=0\n[Unit b]\n";
const std::string kBadFileProblems =
    "<3>kx70d: %F:2: Address: \"http://192.168.1.5/temper.xml\": addresses are host names or IP addresses, without "
    "\"http://\" or a path; write 192.168.1.5\n"
    "<3>kx70d: %F:3: Port: port \"0\" is not a number from 1 to 65535\n"
    "<3>kx70d: %F:4: [Unit b]: Address missing\n";

// Rows without --check-config are real starts. Bad settings must end them with status 2 and the
// same texts as a check gives, so both share kBadFile and its problems.
INSTANTIATE_TEST_SUITE_P(
    Programs, Kx70dCommandLine,
    ::testing::Values(
        CommandCase{"help", {"--help"}, 0, "Usage: kx70d [OPTION]...\n", "", ""},
        CommandCase{"version", {"--version"}, 0, "kx70d 1.1 (libcurl ", "", ""},
        CommandCase{"check_good", {"--check-config", "--unit", "a=127.0.0.70", "--log-folder", "/tmp/kx70d-logs"}, 0,
                    "kx70d: settings are good: 1 unit, logs in /tmp/kx70d-logs, metrics on 127.0.0.1:9470\n", "", ""},
        CommandCase{"check_sharded",
                    {"--check-config", "--unit", "hall=127.0.0.70", "--unit", "cellar=127.0.0.71", "--shard", "0/3"}, 0,
                    "kx70d: settings are good: 1 of 2 units (shard 0/3), no logs, metrics on 127.0.0.1:9470\n", "", ""},
        CommandCase{"check_bad_shard", {"--check-config", "--unit", "a=127.0.0.70", "--shard", "1/1"}, 2, "",
                    "<3>kx70d: --shard: shard \"1/1\" is not K/N, this instance's number K of N instances, with 0 <= K "
                    "< N <= 1024\n", ""},
        CommandCase{"check_bad", {"--check-config", "--unit", "a=127.0.0.700"}, 2, "",
                    "<3>kx70d: --unit \"a=127.0.0.700\": \"127.0.0.700\" is not an IPv4 address (four numbers 0-255 "
                    "joined by dots)\n",
                    ""},
        CommandCase{"bad_settings_start_nothing", {"--unit", "x"}, 2, "",
                    "<3>kx70d: --unit \"x\": expected NAME=ADDRESS[:PORT]\n", ""},
        CommandCase{"check_tells_every_problem", {"--config", "%F", "--check-config"}, 2, "", kBadFileProblems, kBadFile},
        CommandCase{"start_tells_every_problem_and_starts_nothing", {"--config", "%F"}, 2, "",
                    kBadFileProblems, kBadFile},
        CommandCase{"check_log_folder_that_cannot_be_made",
                    {"--check-config", "--unit", "a=127.0.0.70", "--log-folder", "/proc/nope"}, 2, "",
                    "<3>kx70d: log folder /proc/nope cannot be made: No such file or directory\n", ""},
        CommandCase{"check_log_folder_that_is_a_file",
                    {"--check-config", "--config", "%F", "--log-folder", "%F/logs"}, 2, "",
                    "<3>kx70d: log folder %F/logs cannot be made: %F is not a folder\n", "[Unit a]\nAddress=h\n"},
        CommandCase{"check_log_folder_to_be_made", {"--check-config", "--config", "%F"}, 0,
                    "kx70d: settings are good: 1 unit, logs in %F.d/a/b kept 7 days, metrics on [::1]:9100\n", "",
                    "[Collector]\nLogFolder=%F.d/a/b\nKeepDays=7\nListen=[::1]:9100\n[Unit a]\nAddress=h\n"}),
    [](const auto& info) { return info.param.name; });

TEST(Kx70dProcess, SigtermWhileAReadWaitsEndsAtOnceWithTheLogsClosed) {
    kx70::test::TemporaryFolder logs;
    SimulatedUnit good;
    ScriptedHttpServer silent;
    silent.Play({ScriptedAnswer{true, "", ScriptedAnswer::Then::StayOpen}});
    ChildProcess kx70d(KX70D_PATH, {"--unit", "good=" + good.Address(), "--unit", "silent=" + silent.Address(),
                                    "--interval", "1", "--log-folder", logs.Path(), "--listen", MetricsAddress()});
    const std::string log = TodaysLog(logs.Path() + "/good");
    // Both waits come before the signal: one read must be hanging on the silent unit and the good
    // unit's log must already hold a line, or the stop would meet neither case.
    ASSERT_TRUE(silent.WaitForConnections(1, 10000));
    ASSERT_TRUE(WaitForLines(log, 1, 10s));

    const auto signalled = std::chrono::steady_clock::now();
    kx70d.Signal(SIGTERM);
    // This bound is what enforces a prompt end; the measured time is only recorded in the test
    // report.
    const auto status = kx70d.WaitForExit(5s);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - signalled;
    ASSERT_TRUE(status.has_value()) << kx70d.Err();
    EXPECT_EQ(*status, 0);
    EXPECT_NE(kx70d.Err().find("kx70d: stopping on SIGTERM\n"), std::string::npos) << kx70d.Err();
    // Read only after the exit, when no more writes can come. A line cut short by the stop would
    // lack the closing CR LF.
    const std::string bytes = Bytes(log);
    EXPECT_TRUE(bytes.ends_with("\r\n"));
    RecordProperty("seconds_to_exit", std::to_string(took.count()));
}

TEST(Kx70dProcess, SighupAfterRotationWritesOnInAFreshFileAndLosesNoLine) {
    kx70::test::TemporaryFolder logs;
    SimulatedUnit good;
    ChildProcess kx70d(KX70D_PATH, {"--unit", "good=" + good.Address(), "--interval", "1", "--log-folder", logs.Path(),
                                    "--listen", MetricsAddress()});
    const std::string log = TodaysLog(logs.Path() + "/good");
    ASSERT_TRUE(WaitForLines(log, 2, 10s)) << kx70d.Err();

    const std::string rotated = log + ".1";
    // A rename leaves kx70d's open descriptor on the same file, so lines written before the
    // reopening still land in the rotated one.
    fs::rename(log, rotated);
    kx70d.Signal(SIGHUP);
    ASSERT_TRUE(kx70d.WaitForErr("kx70d: SIGHUP: reopening the log files\n", 10s)) << kx70d.Err();
    // Nothing exists under the old name after the rename until kx70d makes it, so lines here prove
    // that the log was reopened.
    ASSERT_TRUE(WaitForLines(log, 2, 10s)) << kx70d.Err();
    kx70d.Signal(SIGTERM);
    // A timeout gives an empty optional, which is unequal to 0 and fails too. The process must be
    // gone before the two files are compared.
    ASSERT_EQ(kx70d.WaitForExit(5s), 0);

    // Every line whole, each in one of the two files, in order of time.
    const std::string before = Bytes(rotated);
    const std::string after = Bytes(log);
    EXPECT_TRUE(before.ends_with("\r\n"));
    EXPECT_TRUE(after.ends_with("\r\n"));
    // Compares the start of the last rotated line with that of the first fresh one; equal times
    // pass. Searching back from size - 3 skips the final CR LF: in "aa\r\nbb\r\n", 8 bytes long,
    // the search from 5 finds the break at 2, and adding 2 gives 4, where "bb" starts. This needs
    // at least two lines in the rotated file, which the first wait ensures.
    EXPECT_LE(before.substr(before.rfind("\r\n", before.size() - 3) + 2, 14), after.substr(0, 14));
}

}  // namespace
