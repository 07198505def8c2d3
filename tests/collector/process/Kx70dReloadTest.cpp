// kx70d takes new settings on SIGHUP, through the real process: units added, removed and
// changed while an unchanged one keeps its counters and its open log; a file with problems
// changes nothing; what only a restart can change is said; /metrics tells how the last
// reload went; the web configuration file is read again, its TLS and users taken.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <string>

#include "collector/Kx70dProcess.h"
#include "collector/LogFiles.h"
#include "collector/LoopbackUnits.h"
#include "support/EndpointCredentials.h"
#include "support/HttpFetch.h"
#include "support/SampleDocuments.h"
#include "support/ScriptedHttpServer.h"
#include "support/TemporaryFolder.h"

namespace {

using namespace std::chrono_literals;
using kx70::test::ExpectEveryGoodReadLogged;
using kx70::test::FreeLoopbackPort;
using kx70::test::HttpAnswer;
using kx70::test::Kx70d;
using kx70::test::ReadsSeries;
using kx70::test::ScriptedHttpServer;
using kx70::test::TodaysLog;

constexpr char kReloaded[] = "kx70d: settings reloaded; units: ";
constexpr char kRefused[] = "<3>kx70d: settings not reloaded, the running ones stay: ";
constexpr char kLastReloadGood[] = "kx70_config_last_reload_successful";
constexpr char kLastReloadTime[] = "kx70_config_last_reload_success_timestamp_seconds";

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Whether another process holds the file's lock, as kx70d holds each log it has open.
bool HeldByAnother(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

class Kx70dReload : public ::testing::Test {
protected:
    Kx70dReload() : oldPort_(FreeLoopbackPort()), file_(folder_.Path() + "/kx70d.conf"), logs_(folder_.Path() + "/logs") {
        here_.Play({HttpAnswer("200 OK", kx70::test::kRoomCellarDocument)});
        there_.Play({HttpAnswer("200 OK", kx70::test::kRoomCellarDocument)});
    }

    std::string Collector(int port) const {
        return "[Collector]\nListen=127.0.0.1:" + std::to_string(port) + "\nLogFolder=" + logs_ + "\nInterval=1\n";
    }
    static std::string Unit(const std::string& name, const std::string& address, const std::string& more = "") {
        return "[Unit " + name + "]\nAddress=" + address + "\n" + more;
    }

    // Sends SIGHUP and waits for the journal to say how it went, as the count-th such line.
    bool Reload(Kx70d& kx70d, const std::string& outcome, std::size_t count) {
        kx70d.Process().Signal(SIGHUP);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (kx70d.JournalLines(outcome).size() < count) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            kx70d.Pump(50ms);
        }
        return true;
    }

    kx70::test::TemporaryFolder folder_;
    const int oldPort_;
    const std::string file_;
    const std::string logs_;
    ScriptedHttpServer here_;
    ScriptedHttpServer there_;
};

TEST_F(Kx70dReload, AddsRemovesAndRestartsUnitsWhileAnUnchangedOneGoesOnUntouched) {
    Write(file_, Collector(oldPort_) + Unit("kept", here_.Address()) + Unit("gone", here_.Address()) +
                     Unit("moved", here_.Address()) + Unit("retimed", here_.Address()));
    Kx70d kx70d({"--config", file_}, {}, Kx70d::User::Same, oldPort_);
    ASSERT_TRUE(kx70d.WaitForScrape(
        [](const std::string& scrape) {
            for (const char* unit : {"kept", "gone", "moved", "retimed"})
                if (Kx70d::ValueIn(scrape, ReadsSeries(unit, "ok")).value_or(0) < 3) return false;
            return true;
        },
        15s))
        << kx70d.Err();
    const std::string before = kx70d.Scrape();
    const double keptBefore = Kx70d::ValueIn(before, ReadsSeries("kept", "ok")).value_or(-1);
    const double startedAt = Kx70d::ValueIn(before, kLastReloadTime).value_or(-1);
    EXPECT_EQ(Kx70d::ValueIn(before, kLastReloadGood), 1);
    EXPECT_GT(startedAt, 1.7e9);
    const std::string goneLog = TodaysLog(logs_ + "/gone");
    ASSERT_TRUE(HeldByAnother(goneLog));

    // In another order, with the file's own metrics address moved: "moved" reads elsewhere,
    // "retimed" once an hour, "added" is new with an hour between reads, so only a read at
    // once can be seen.
    const int newPort = FreeLoopbackPort();
    Write(file_, Collector(newPort) + Unit("added", here_.Address(), "Interval=3600\n") +
                     Unit("retimed", here_.Address(), "Interval=3600\n") + Unit("moved", there_.Address()) +
                     Unit("kept", here_.Address()));
    ASSERT_TRUE(Reload(kx70d, kReloaded, 1)) << kx70d.Err();
    EXPECT_EQ(kx70d.JournalLines(kReloaded),
              std::vector<std::string>{"<6>kx70d: settings reloaded; units: 1 added (added), 1 removed (gone), "
                                       "2 changed (retimed, moved), 1 unchanged"});
    EXPECT_EQ(kx70d.JournalLines("metrics address"),
              std::vector<std::string>{"<4>kx70d: the metrics address 127.0.0.1:" + std::to_string(newPort) +
                                       " takes a restart; serving on 127.0.0.1:" + std::to_string(oldPort_) +
                                       " until then"});

    ASSERT_TRUE(kx70d.WaitForScrape(
        [](const std::string& scrape) {
            return Kx70d::ValueIn(scrape, ReadsSeries("added", "ok")).value_or(0) >= 1 &&
                   Kx70d::ValueIn(scrape, ReadsSeries("moved", "ok")).value_or(0) >= 1 &&
                   Kx70d::ValueIn(scrape, ReadsSeries("retimed", "ok")).value_or(0) >= 1;
        },
        10s))
        << kx70d.Err();
    const std::string after = kx70d.Scrape();
    // The unchanged unit counted on; the changed ones counted afresh, "moved" only reads
    // that reached its new address.
    EXPECT_GE(Kx70d::ValueIn(after, ReadsSeries("kept", "ok")).value_or(-1), keptBefore);
    EXPECT_EQ(Kx70d::ValueIn(after, ReadsSeries("retimed", "ok")), 1);
    EXPECT_LE(Kx70d::ValueIn(after, ReadsSeries("moved", "ok")).value_or(1e9), there_.Connections());
    EXPECT_FALSE(Kx70d::ValueIn(after, ReadsSeries("gone", "ok")).has_value());
    EXPECT_EQ(after.find("unit=\"gone\""), std::string::npos);
    EXPECT_EQ(Kx70d::ValueIn(after, kLastReloadGood), 1);
    EXPECT_GT(Kx70d::ValueIn(after, kLastReloadTime).value_or(-1), startedAt);
    // The removed unit's log is let go, and kept; the unchanged one's open log lost no line.
    EXPECT_FALSE(HeldByAnother(goneLog));
    EXPECT_GE(kx70::test::LineCount(goneLog), 3u);
    ExpectEveryGoodReadLogged(kx70d, "kept", logs_ + "/kept");
}

TEST_F(Kx70dReload, AFileWithProblemsChangesNothingAndSaysWhyEachTime) {
    const std::string good = Collector(oldPort_) + Unit("kept", here_.Address());
    Write(file_, good);
    Kx70d kx70d({"--config", file_}, {}, Kx70d::User::Same, oldPort_);
    ASSERT_TRUE(kx70d.WaitForCount(ReadsSeries("kept", "ok"), 2, 10s)) << kx70d.Err();
    const double startedAt = kx70d.Count(kLastReloadTime);

    // Every problem, each with its line; the new unit in the bad file is not started.
    Write(file_, Collector(oldPort_) + Unit("kept", here_.Address(), "Interval=0\n") + "[Oops]\n" +
                     Unit("new", there_.Address()));
    for (std::size_t reload = 1; reload <= 2; ++reload) {
        ASSERT_TRUE(Reload(kx70d, kRefused, 2 * reload)) << kx70d.Err();
        const std::vector<std::string> problem{
            std::string(kRefused) + file_ + ":7: Interval: interval \"0\" is not a whole number of seconds from 1 to 86400",
            std::string(kRefused) + file_ + ":8: [Oops]: unknown section (known: [Collector], [MQTT] and [Unit NAME])"};
        std::vector<std::string> told;
        for (std::size_t i = 0; i < reload; ++i) told.insert(told.end(), problem.begin(), problem.end());
        EXPECT_EQ(kx70d.JournalLines(kRefused), told);
        const std::string scrape = kx70d.Scrape();
        EXPECT_EQ(Kx70d::ValueIn(scrape, kLastReloadGood), 0);
        EXPECT_EQ(Kx70d::ValueIn(scrape, kLastReloadTime), startedAt);
    }
    // The running settings go on: the unit reads, and reads where it did.
    const double ok = kx70d.Count(ReadsSeries("kept", "ok"));
    ASSERT_TRUE(kx70d.WaitForCount(ReadsSeries("kept", "ok"), ok + 2, 10s)) << kx70d.Err();
    EXPECT_EQ(kx70d.Scrape().find("unit=\"new\""), std::string::npos);
    EXPECT_EQ(there_.Connections(), 0);
    EXPECT_TRUE(kx70d.JournalLines(kReloaded).empty());

    Write(file_, good);
    ASSERT_TRUE(Reload(kx70d, kReloaded, 1)) << kx70d.Err();
    EXPECT_EQ(kx70d.JournalLines(kReloaded), std::vector<std::string>{"<6>kx70d: settings reloaded; units: 1 unchanged"});
    EXPECT_EQ(kx70d.Count(kLastReloadGood), 1);
    EXPECT_GT(kx70d.Count(kLastReloadTime), startedAt);
}

// The web configuration file named in the configuration: new users and TLS taken at once, and
// a bad file changing none of it.
TEST_F(Kx70dReload, TheWebConfigurationIsReadAgainAndABadOneChangesNothing) {
    const std::string web = folder_.Path() + "/web.yml";
    const auto users = [](const std::string& password) {
        return "basic_auth_users:\n  prometheus: " + kx70::test::BcryptHash(password) + "\n";
    };
    Write(web, users("first"));
    Write(file_, Collector(oldPort_) + "WebConfigFile=" + web + "\n" + Unit("kept", here_.Address()));
    Kx70d kx70d({"--config", file_}, {}, Kx70d::User::Same, oldPort_);
    const std::string plain = "http://127.0.0.1:" + std::to_string(oldPort_) + "/metrics";
    const std::string tls = "https://127.0.0.1:" + std::to_string(oldPort_) + "/metrics";
    const auto status = [](const std::string& url, const std::string& password, const std::string& ca = "") {
        kx70::test::FetchOptions options;
        options.userPassword = "prometheus:" + password;
        options.caFile = ca;
        return kx70::test::Fetch(url, options).status;
    };
    EXPECT_EQ(status(plain, "first"), 200);
    EXPECT_EQ(status(plain, "second"), 401);

    const kx70::test::CertificateFiles certificate = kx70::test::MakeCertificate(folder_.Path(), "kx70d");
    Write(web, "tls_server_config:\n  cert_file: kx70d.crt\n  key_file: kx70d.key\n" + users("second"));
    ASSERT_TRUE(Reload(kx70d, kReloaded, 1)) << kx70d.Err();
    EXPECT_EQ(status(tls, "second", certificate.cert), 200) << kx70d.Err();
    EXPECT_EQ(status(tls, "first", certificate.cert), 401);
    EXPECT_EQ(status(plain, "second"), 0);  // no plain HTTP any more

    // A user whose hash is no bcrypt hash: nothing changes, and the journal says where.
    Write(web, "basic_auth_users:\n  prometheus: second\n");
    ASSERT_TRUE(Reload(kx70d, kRefused, 1)) << kx70d.Err();
    const std::vector<std::string> refused = kx70d.JournalLines(kRefused);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_TRUE(refused[0].starts_with(kRefused + web + ":2: ")) << refused[0];
    EXPECT_EQ(status(tls, "second", certificate.cert), 200);
    kx70::test::FetchOptions options;
    options.userPassword = "prometheus:second";
    options.caFile = certificate.cert;
    EXPECT_EQ(Kx70d::ValueIn(kx70::test::Fetch(tls, options).body, kLastReloadGood), 0);
    EXPECT_EQ(kx70d.JournalLines(kReloaded).size(), 1u);
}

}  // namespace

namespace {

// A storm of SIGHUPs, each taken before the next (each brings a unit more): the journal hears
// of at most ten a minute, and of the count it was not told.
TEST(Kx70dReloadStorm, ManySighupsWriteABoundedJournal) {
    kx70::test::TemporaryFolder folder;
    ScriptedHttpServer unit;
    unit.Play({HttpAnswer("200 OK", kx70::test::kRoomCellarDocument)});
    const std::string file = folder.Path() + "/kx70d.conf";
    std::string units = "[Unit u0]\nAddress=" + unit.Address() + "\n";
    Write(file, "[Collector]\nInterval=60\n" + units);
    Kx70d kx70d({"--config", file});
    constexpr int kSighups = 30;
    for (int i = 1; i <= kSighups; ++i) {
        units += "[Unit u" + std::to_string(i) + "]\nAddress=" + unit.Address() + "\n";
        Write(file, "[Collector]\nInterval=60\n" + units);
        kx70d.Process().Signal(SIGHUP);
        ASSERT_TRUE(kx70d.WaitForCount("kx70_unit_info{unit=\"u" + std::to_string(i) + "\",address=\"" + unit.Address() + "\"}",
                                       1, 10s))
            << i << kx70d.Err();
    }
    EXPECT_EQ(kx70d.JournalLines("SIGHUP: reopening the log files").size(), 10u) << kx70d.Err();
    EXPECT_EQ(kx70d.JournalLines("settings reloaded").size(), 10u) << kx70d.Err();
}

}  // namespace
