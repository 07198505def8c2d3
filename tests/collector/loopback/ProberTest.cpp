// /probe's reads, without the HTTP server: a unit read now with its series and the probe's
// own, a dead target within its limit, the address ranges held whatever name or redirection
// leads elsewhere, the bound on probes at once, and an answer for every probe when the
// Prober goes.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "collector/LoopbackUnits.h"
#include "collector/probe/Prober.h"
#include "support/ExpositionGrammar.h"
#include "support/FixedClock.h"
#include "support/SampleDocuments.h"
#include "support/ScriptedHttpServer.h"

namespace {

using namespace std::chrono_literals;
using kx70::ProbeAnswer;
using kx70::test::HttpAnswer;
using kx70::test::RunUntil;
using kx70::test::ScriptedAnswer;
using kx70::test::ScriptedHttpServer;
using kx70::test::SimulatedUnit;

// Sends probes through a Prober's gate to servers on loopback and checks the text of the replies.
// A probe takes a target, a timeout in seconds as text, and a reply that Answers stores in order
// of arrival. Reads advance only while the test's own thread runs the event loop, which WaitFor()
// and RunUntil() do, so a test has to wait before it looks at an answer that needs a read. Replies
// that need no read, such as a refusal for want of room, come inside Probe() itself.
std::vector<kx70::AddressRange> Ranges(const std::string& text) {
    std::vector<kx70::AddressRange> ranges;
    EXPECT_EQ(kx70::ParseAddressRanges(text, ranges), "");
    return ranges;
}

// Answers kept as they come, on whichever thread.
class Answers {
public:
    // The reply keeps a bare pointer to this object, so a test must have received every answer it
    // asked for before its Answers goes out of scope.
    kx70::ProbeReply Reply() {
        return [this](ProbeAnswer answer) {
            const std::lock_guard lock(mutex_);
            answers_.push_back(std::move(answer));
        };
    }
    std::size_t Count() const {
        const std::lock_guard lock(mutex_);
        return answers_.size();
    }
    // Returns a copy, which stays valid after the lock is released even if another answer makes
    // the vector grow. An index not yet filled throws.
    ProbeAnswer At(std::size_t i) const {
        const std::lock_guard lock(mutex_);
        return answers_.at(i);
    }
    // Runs the event loop, without which no read would finish, and returns false on timeout. The
    // 15 s outlast the longest limit given to a probe here, 10 s.
    bool WaitFor(std::size_t count) const {
        return RunUntil([&] { return Count() >= count; }, 15s);
    }

private:
    // Mutable so that the const readers can lock it too.
    mutable std::mutex mutex_;
    std::vector<ProbeAnswer> answers_;
};

// The value of a series in an answer, by its name and labels as written.
std::optional<double> ValueOf(const std::string& body, const std::string& series) {
    // The added newline lets the first line match like the others and ties the match to the start
    // of a line. The space after the name keeps "kx70_unit_up" from matching
    // "kx70_unit_up{unit=...".
    const std::size_t at = ("\n" + body).find("\n" + series + " ");
    if (at == std::string::npos) return std::nullopt;
    // The position counts the added newline, so the value starts at + size + 1 into the body
    // itself: for "a 1" and series "a", at is 0 and substr(2) is "1".
    return std::stod(body.substr(at + series.size() + 1));
}

class ProberTest : public ::testing::Test {
protected:
    // A fixture member, so it outlives the Probers that the tests make with it.
    kx70::test::FixedClock clock_;
};

TEST_F(ProberTest, ReadsTheTargetNowAndAnswersItsSeries) {
    SimulatedUnit unit({"--sensors", "3"});
    kx70::Prober prober(Ranges("127.0.0.0/8"), ".", clock_);
    Answers answers;
    prober.Gate().Probe(unit.Address(), "10", answers.Reply());
    ASSERT_TRUE(answers.WaitFor(1));
    const ProbeAnswer answer = answers.At(0);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.contentType, "text/plain; version=0.0.4; charset=utf-8");
    const auto parse = kx70::test::ParseExposition(answer.body);
    EXPECT_EQ(parse.error, "") << answer.body;
    // Left without its closing brace, so it can either be closed or be followed by further labels,
    // as the temperature series needs.
    const std::string unitLabel = "{unit=\"" + unit.Address() + "\"";
    EXPECT_EQ(ValueOf(answer.body, "kx70_probe_success"), 1) << answer.body;
    // A missing series becomes 0 and fails the comparison, so this checks presence as well.
    EXPECT_GT(ValueOf(answer.body, "kx70_probe_duration_seconds").value_or(0), 0);
    EXPECT_EQ(ValueOf(answer.body, "kx70_unit_up" + unitLabel + "}"), 1);
    // Gauges only: counters and a histogram of one read would start again at every probe.
    for (const auto& sample : parse.samples) EXPECT_EQ(sample.name.find("_total"), std::string::npos) << sample.name;
    EXPECT_EQ(answer.body.find(" counter\n"), std::string::npos) << answer.body;
    EXPECT_EQ(answer.body.find(" histogram\n"), std::string::npos) << answer.body;
    EXPECT_GT(ValueOf(answer.body, "kx70_last_good_read_timestamp_seconds" + unitLabel + "}").value_or(0), 0);
    EXPECT_NE(answer.body.find("kx70_temperature_celsius" + unitLabel + ",slot=\"3\",sensor=\"Outside\"} "),
              std::string::npos)
        << answer.body;
    EXPECT_EQ(answer.body.find("kx70_shard_info"), std::string::npos) << "a probe answers for its target alone";
}

TEST_F(ProberTest, ADeadTargetFailsWithinTheScrapeTimeout) {
    ScriptedHttpServer silent;
    // Sends nothing and keeps the connection open, so only the time limit can end the read.
    silent.Play({ScriptedAnswer{true, "", ScriptedAnswer::Then::StayOpen}});
    kx70::Prober prober(Ranges("127.0.0.1"), ".", clock_);
    Answers answers;
    prober.Gate().Probe(silent.Address(), "1.5", answers.Reply());
    ASSERT_TRUE(answers.WaitFor(1));
    const std::string body = answers.At(0).body;
    EXPECT_EQ(ValueOf(body, "kx70_probe_success"), 0) << body;
    EXPECT_EQ(ValueOf(body, "kx70_unit_up{unit=\"" + silent.Address() + "\"}"), 0) << body;
    // The read's limit is the scrape timeout less the margin: 1 s of the 1.5.
    const double took = ValueOf(body, "kx70_probe_duration_seconds").value_or(-1);
    // The lower bound sits just under the 1 s limit and shows that the read really waited. A
    // missing series gives -1 and fails here.
    EXPECT_GE(took, 0.95);
    EXPECT_LT(took, 5.0) << "far below the 10 s a read waits without the header";
    // The target is tried once, with no second connection within the probe.
    EXPECT_EQ(silent.Connections(), 1);
}

// The ranges hold for the addresses connected to, not only for the target as written: a
// name that resolves outside, or a redirection that points outside, reaches nothing there.
TEST_F(ProberTest, NoNameOrRedirectionReachesAnAddressOutsideTheRanges) {
    // A second loopback address lets one machine play both a permitted and a forbidden target.
    ScriptedHttpServer outside(0, "127.0.0.2");
    // A good document, so following the redirection would make the probe succeed and be noticed.
    outside.Play({HttpAnswer("200 OK", kx70::test::kRoomCellarDocument)});
    ScriptedHttpServer redirecting;
    redirecting.Play({HttpAnswer("302 Found", "", "Location: http://" + outside.Address() + "/temper.xml\r\n")});
    kx70::Prober prober(Ranges("127.0.0.1/32"), ".", clock_);
    Answers answers;
    prober.Gate().Probe(redirecting.Address(), "5", answers.Reply());
    ASSERT_TRUE(answers.WaitFor(1));
    // The permitted target was reached, so the failure comes from where it pointed and not from
    // the first connection.
    EXPECT_EQ(redirecting.Connections(), 1);
    EXPECT_EQ(ValueOf(answers.At(0).body, "kx70_probe_success"), 0) << answers.At(0).body;

    // The same redirection with both addresses allowed; an address without a prefix length stands
    // for itself alone.
    kx70::Prober wider(Ranges("127.0.0.1/32, 127.0.0.2"), ".", clock_);
    wider.Gate().Probe(redirecting.Address(), "5", answers.Reply());
    ASSERT_TRUE(answers.WaitFor(2));
    EXPECT_EQ(ValueOf(answers.At(1).body, "kx70_probe_success"), 1) << answers.At(1).body;
    EXPECT_EQ(outside.Connections(), 1) << "the outside unit is reached once, by the probe that allows it";

    SimulatedUnit unit;
    const std::string byName = "localhost:" + unit.Address().substr(unit.Address().find(':') + 1);
    // The name says nothing about its address, so the range can only be applied once it is
    // resolved. The refusal is then counted as an unreachable unit.
    kx70::Prober elsewhere(Ranges("10.0.0.0/8"), ".", clock_);
    elsewhere.Gate().Probe(byName, "5", answers.Reply());
    ASSERT_TRUE(answers.WaitFor(3));
    EXPECT_EQ(ValueOf(answers.At(2).body, "kx70_probe_success"), 0) << answers.At(2).body;
    EXPECT_NE(answers.At(2).body.find("outcome=\"unreachable\"} 1"), std::string::npos) << answers.At(2).body;

    // The same name through the first Prober succeeds, which shows that the range and not the name
    // made the previous probe fail.
    prober.Gate().Probe(byName, "5", answers.Reply());
    ASSERT_TRUE(answers.WaitFor(4));
    EXPECT_EQ(ValueOf(answers.At(3).body, "kx70_probe_success"), 1) << "localhost is 127.0.0.1: " << answers.At(3).body;
}

TEST_F(ProberTest, ProbesPastTheBoundAreTurnedAwayAtOnce) {
    kx70::test::UnansweredPort dead;
    const std::string deadAddress = "127.0.0.1:" + std::to_string(dead.Port());
    SimulatedUnit unit;
    // The last argument is the bound on probes under way at once.
    kx70::Prober prober(Ranges("127.0.0.1"), ".", clock_, 2);
    Answers answers;
    prober.Gate().Probe(deadAddress, "1", answers.Reply());
    prober.Gate().Probe(deadAddress, "1", answers.Reply());
    // Aimed at a live unit, so the 503 can only come from the bound.
    prober.Gate().Probe(unit.Address(), "1", answers.Reply());
    ASSERT_EQ(answers.Count(), 1u) << "the third is answered before Probe() returns";
    // Index 0 belongs to the third probe, because the first two are still waiting and answers are
    // kept in order of arrival.
    EXPECT_EQ(answers.At(0).status, 503);
    EXPECT_EQ(answers.At(0).body, "too many probes at once (2); try again\n");

    ASSERT_TRUE(answers.WaitFor(3));  // the two time out: room again
    EXPECT_EQ(ValueOf(answers.At(1).body, "kx70_probe_success"), 0);
    // Goes to the unit that was just turned away; answered probes must have given up their places
    // for this one to be read.
    prober.Gate().Probe(unit.Address(), "10", answers.Reply());
    ASSERT_TRUE(answers.WaitFor(4));
    EXPECT_EQ(answers.At(3).status, 200);
    EXPECT_EQ(ValueOf(answers.At(3).body, "kx70_probe_success"), 1);
}

TEST_F(ProberTest, ProbesFromOtherThreadsAreReadOnTheProbersAndAllAnsweredWhenItGoes) {
    // Held by pointer so that the servers stay where they are while the vector grows.
    std::vector<std::unique_ptr<ScriptedHttpServer>> silent;
    for (int i = 0; i < 3; ++i) {
        silent.push_back(std::make_unique<ScriptedHttpServer>());
        silent.back()->Play({ScriptedAnswer{true, "", ScriptedAnswer::Then::StayOpen}});
    }
    // On the heap so that the test can destroy it while probes are still under way.
    auto prober = std::make_unique<kx70::Prober>(Ranges("127.0.0.1"), ".", clock_);
    // A copy of the gate, used from another thread and again after the Prober has gone.
    const kx70::ProbeGate gate = prober->Gate();
    Answers answers;
    std::thread client([&] {
        for (const auto& server : silent) gate.Probe(server->Address(), "10", answers.Reply());
    });
    client.join();
    // The other thread has finished its calls, yet no answer exists: Probe() only hands the work
    // over.
    EXPECT_EQ(answers.Count(), 0u);
    // Read on this thread's event loop: nothing connects until it runs.
    ASSERT_TRUE(RunUntil(
        [&] {
            // Waits until each server has a connection, so three reads are truly in progress when
            // the Prober is destroyed.
            for (const auto& server : silent)
                if (server->Connections() == 0) return false;
            return true;
        },
        10s));
    // Two more handed over that the event loop has not started yet.
    gate.Probe(silent[0]->Address(), "10", answers.Reply());
    gate.Probe(silent[0]->Address(), "10", answers.Reply());
    // Three reads in progress and two not yet started make the five answers. They are counted
    // without running the event loop again, so the destructor itself has to deliver them.
    prober.reset();
    ASSERT_EQ(answers.Count(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(answers.At(i).status, 503);
        EXPECT_EQ(answers.At(i).body, "kx70d is stopping\n");
    }
    gate.Probe(silent[0]->Address(), "10", answers.Reply());
    ASSERT_EQ(answers.Count(), 6u);
    EXPECT_EQ(answers.At(5).status, 503) << "a gate outliving its Prober answers at once";
}

}  // namespace
