// /probe through the real kx70d: targets allowed and refused, a dead target failing within
// the scrape timeout it is given, the bound on probes at once, no log and no journal line
// for a probe, and probes still waiting answered when kx70d stops.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "collector/Kx70dProcess.h"
#include "support/HttpFetch.h"

namespace kx70::test {
namespace {

// kx70d reading one good unit, logged, and serving probes within 127.0.0.0/8.
class Kx70dProbe : public ::testing::Test {
protected:
    // The members are initialised before this body runs, so the folder exists when the
    // configuration is written into it. The body then starts kx70d and waits for its first good
    // read, so every test begins with a collector that is already working. A failed wait is
    // recorded but does not stop the test.
    Kx70dProbe() {
        // The stream is a temporary, so it is flushed and closed at the semicolon, before kx70d is
        // started and opens the file.
        std::ofstream(config_.Path() + "/kx70d.conf") << "[Collector]\nProbeAllow=" << allowed_ << "\n";
        run_ = std::make_unique<Kx70dRun>(1, 0, std::nullopt, std::vector<std::string>{"--config", config_.Path() + "/kx70d.conf"});
        EXPECT_TRUE(run_->WaitForGoodReads(1, 10s));
    }

    // An empty scrapeTimeout sends no header at all. The client's own limit of 20 s exceeds every
    // timeout these tests pass, so it is kx70d that ends a slow probe, not the client.
    FetchResult Probe(const std::string& target, const std::string& scrapeTimeout = "10") {
        FetchOptions options;
        if (!scrapeTimeout.empty()) options.headers = {"X-Prometheus-Scrape-Timeout-Seconds: " + scrapeTimeout};
        options.timeoutMs = 20000;
        return Fetch(ProbeUrl(target), options);
    }

    std::string ProbeUrl(const std::string& target) const {
        return "http://127.0.0.1:" + std::to_string(run_->MetricsPort()) + "/probe?target=" + target;
    }

    // What kx70d wrote to its journal since it started, beyond its start.
    std::string JournalSinceStart() {
        // The awaited byte is not expected in the journal, so this serves as a pause of up to 100
        // ms in which late lines can still arrive.
        run_->Process().WaitForErr("\x7f", 100ms);
        std::string journal = run_->Process().Err();
        // Drops the first line, the one written at start. Without a newline, find gives npos, npos
        // + 1 wraps to 0 and nothing is erased.
        journal.erase(0, journal.find('\n') + 1);
        return journal;
    }

    std::string allowed_ = "127.0.0.0/8";
    TemporaryFolder config_;
    // Declared last so that it is destroyed first: kx70d is gone before its configuration folder
    // is.
    std::unique_ptr<Kx70dRun> run_;
};

// Finds the line that starts with exactly this series and a space, or gives nullopt. The newline
// put in front lets the first line match too, and makes the match position equal the series' index
// in body. With body "a 1\nb 2\n" and series "b" the match is at 4, and 4 + 1 + 1 = 6 is where "2"
// begins.
std::optional<double> ValueOf(const std::string& body, const std::string& series) {
    const std::size_t at = ("\n" + body).find("\n" + series + " ");
    if (at == std::string::npos) return std::nullopt;
    return std::stod(body.substr(at + series.size() + 1));
}

TEST_F(Kx70dProbe, AllowedTargetsAreReadAndOthersRefused) {
    SimulatedUnit unit({"--sensors", "2"});
    const FetchResult read = Probe(unit.Address());
    EXPECT_EQ(read.status, 200) << read.body;
    EXPECT_EQ(read.Header("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    EXPECT_EQ(ValueOf(read.body, "kx70_probe_success"), 1) << read.body;
    EXPECT_EQ(ValueOf(read.body, "kx70_unit_up{unit=\"" + unit.Address() + "\"}"), 1) << read.body;
    // The series is left without its closing brace because further labels follow the unit; each of
    // the two sensors gives one line.
    EXPECT_EQ(Count(read.body, "kx70_temperature_celsius{unit=\"" + unit.Address() + "\""), 2u) << read.body;
    EXPECT_EQ(read.body.find("unit=\"good0\""), std::string::npos) << "a probe answers for its target alone";

    struct Refused {
        std::string target;
        long status;
        std::string body;
    };
    // The first three are well formed but outside the range, hence 403. The last lies inside it
    // and fails on its port, hence 400.
    for (const Refused& refused : {Refused{"10.0.0.1:80", 403, "target 10.0.0.1 lies outside ProbeAllow\n"},
                                   Refused{"[::1]:80", 403, "target [::1] lies outside ProbeAllow\n"},
                                   Refused{"[::ffff:192.168.0.1]", 403, "target [::ffff:192.168.0.1] lies outside ProbeAllow\n"},
                                   Refused{"127.0.0.1:99999", 400, "target: port \"99999\" is not a number from 1 to 65535\n"}}) {
        const FetchResult answer = Probe(refused.target);
        EXPECT_EQ(answer.status, refused.status) << refused.target;
        EXPECT_EQ(answer.body, refused.body) << refused.target;
    }
    const FetchResult noTarget = Fetch("http://127.0.0.1:" + std::to_string(run_->MetricsPort()) + "/probe");
    EXPECT_EQ(noTarget.status, 400);
    FetchOptions post;
    post.method = "POST";
    EXPECT_EQ(Fetch(ProbeUrl(unit.Address()), post).status, 405);

    // kx70d's own metrics count them: one read, five refused requests.
    const FetchResult metrics = Fetch("http://127.0.0.1:" + std::to_string(run_->MetricsPort()) + "/metrics");
    EXPECT_EQ(ValueOf(metrics.body, "kx70_probes_total{outcome=\"success\"}"), 1) << metrics.body;
    // Six requests were turned away above: four in the loop, one without a target and one POST. A
    // count of five therefore means one of them is not counted as refused.
    EXPECT_EQ(ValueOf(metrics.body, "kx70_probes_total{outcome=\"refused\"}"), 5) << metrics.body;
    // A missing series would give nullopt, which does not equal 0, so the outcome must be exported
    // even before it has occurred.
    EXPECT_EQ(ValueOf(metrics.body, "kx70_probes_total{outcome=\"failure\"}"), 0) << metrics.body;
}

TEST_F(Kx70dProbe, ADeadTargetFailsWithinTheScrapeTimeoutItIsGiven) {
    SilentListener dead;
    const FetchResult answer = Probe(dead.Address(), "2");
    // A failed read is still a successful answer over HTTP; the failure shows in
    // kx70_probe_success.
    EXPECT_EQ(answer.status, 200) << answer.error;
    EXPECT_EQ(ValueOf(answer.body, "kx70_probe_success"), 0) << answer.body;
    EXPECT_EQ(ValueOf(answer.body, "kx70_unit_up{unit=\"" + dead.Address() + "\"}"), 0);
    // 1.5 s: the 2 s less the margin the answer needs to reach Prometheus.
    const double took = ValueOf(answer.body, "kx70_probe_duration_seconds").value_or(-1);
    // Leaves 50 ms of tolerance below 1.5 s. A missing duration becomes -1 and fails here.
    EXPECT_GE(took, 1.45);
    EXPECT_LT(took, 5.0) << "far below the 10 s a read waits without the header";

    const FetchResult bad = Probe(dead.Address(), "two");
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.body, "X-Prometheus-Scrape-Timeout-Seconds: \"two\" is not a positive number of seconds\n");
}

// Probes past the bound are answered 503 at once, and the endpoint keeps room for /metrics.
TEST_F(Kx70dProbe, ProbesPastTheBoundAreTurnedAway) {
    constexpr int kBound = 64;
    SilentListener dead;
    std::vector<std::future<FetchResult>> probes;
    // Runs to kBound inclusive, so 65 probes compete for 64 places.
    for (int i = 0; i <= kBound; ++i)
        probes.push_back(std::async(std::launch::async, [&] { return Probe(dead.Address(), "5"); }));
    // One of them, whichever came last, is turned away while the others wait.
    const auto turnedAway = [&] {
        // A zero wait only polls. A probe that had timed out would also count as ready, so the
        // tallies below are what prove that exactly one was refused.
        for (auto& probe : probes)
            if (probe.wait_for(0s) == std::future_status::ready) return true;
        return false;
    };
    ASSERT_TRUE(run_->WaitUntil(turnedAway, 10s));
    const std::optional<Scrape> scrape = run_->ScrapeNow();
    ASSERT_TRUE(scrape.has_value()) << "/metrics is served while the probes wait";
    int unavailable = 0, failed = 0;
    // get blocks until its probe ends, so after this loop none of the 65 is still running.
    for (auto& probe : probes) {
        const FetchResult answer = probe.get();
        if (answer.status == 503) {
            ++unavailable;
            EXPECT_EQ(answer.body, "too many probes at once (64); try again\n");
        } else if (answer.status == 200 && ValueOf(answer.body, "kx70_probe_success") == 0) {
            ++failed;
        } else {
            ADD_FAILURE() << answer.status << " " << answer.error << " " << answer.body;
        }
    }
    EXPECT_EQ(unavailable, 1);
    EXPECT_EQ(failed, kBound);
    EXPECT_EQ(Probe(dead.Address(), "1").status, 200) << "room again once they ended";
}

TEST_F(Kx70dProbe, ProbesWriteNoLogAndNoJournalLine) {
    SimulatedUnit unit;
    SilentListener dead;
    EXPECT_EQ(ValueOf(Probe(unit.Address()).body, "kx70_probe_success"), 1);
    EXPECT_EQ(ValueOf(Probe(dead.Address(), "1").body, "kx70_probe_success"), 0);
    // This address is inside the allowed range, and normally nothing listens on port 1, so the
    // read fails by a refused connection instead of by silence.
    EXPECT_EQ(ValueOf(Probe("127.0.0.1:1", "1").body, "kx70_probe_success"), 0);
    EXPECT_EQ(Probe("10.0.0.1").status, 403);
    EXPECT_EQ(JournalSinceStart(), "");
    std::vector<std::string> folders;
    for (const auto& entry : std::filesystem::directory_iterator(run_->LogFolder()))
        folders.push_back(entry.path().filename().string());
    EXPECT_EQ(folders, std::vector<std::string>{"good0"}) << "only the configured unit has a log";
}

TEST_F(Kx70dProbe, ProbesStillWaitingAreAnsweredWhenKx70dStops) {
    SilentListener dead;
    std::vector<std::future<FetchResult>> probes;
    for (int i = 0; i < 3; ++i)
        probes.push_back(std::async(std::launch::async, [&] { return Probe(dead.Address(), "10"); }));
    // Handed over once kx70d's listener has them: the silent unit's queue shows the reads.
    ASSERT_TRUE(run_->WaitUntil([&] { return dead.Waiting() == 3; }, 10s));
    // Stopping must come before the futures are collected, while all three reads are still
    // pending.
    ExpectStopsCleanly(*run_);
    for (auto& probe : probes) {
        const FetchResult answer = probe.get();
        // 503 tells a probe cut short by the stop from one that ran out of time, which would be a
        // 200 with kx70_probe_success 0.
        EXPECT_EQ(answer.status, 503) << answer.error;
        EXPECT_EQ(answer.body, "kx70d is stopping\n");
    }
}

// Does not use the fixture, whose constructor always sets ProbeAllow. The target is a live unit,
// so the refusal comes from the setting and not from the address.
TEST(Kx70dProbeOff, EveryProbeIsRefusedWithoutProbeAllow) {
    Kx70dRun run(1, 0);
    SimulatedUnit unit;
    const FetchResult answer = Fetch("http://127.0.0.1:" + std::to_string(run.MetricsPort()) + "/probe?target=" + unit.Address());
    EXPECT_EQ(answer.status, 403);
    EXPECT_EQ(answer.body, "probes are off: ProbeAllow names no address range\n");
}

}  // namespace
}  // namespace kx70::test
