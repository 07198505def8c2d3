// The requests a stop must answer: one that waits for a verdict or a route's answer is
// answered 503 by the stop, even before its connection is suspended, and the stop waits until
// it has ended, so that its answer goes out before the server does.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "collector/web/DeferredAnswer.h"

namespace kx70 {
namespace {

void ExpectStopping(const std::optional<RouteAnswer>& answer) {
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->status, 503u);
    EXPECT_EQ(answer->body, "kx70d is stopping\n");
}

// Its answer, once given from another thread; nothing if none came within the bound.
std::optional<RouteAnswer> AnswerWhenGiven(Deferral& deferral) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (std::optional<RouteAnswer> answer = deferral.TakeAnswer()) return answer;
        std::this_thread::yield();
    }
    return std::nullopt;
}

// Entered, and its route asked, but not suspended yet when the stop comes: the stop answers
// it, and returns only once the request has ended.
TEST(SuspendedRequestsTest, AStopAnswersARequestNotYetSuspendedAndWaitsForItToEnd) {
    SuspendedRequests requests;
    auto deferral = std::make_shared<Deferral>();
    const auto entry = requests.Enter(deferral);
    std::atomic<bool> ended = false;
    std::atomic<bool> endedBeforeTheStopReturned = false;
    std::thread stop([&] {
        requests.AnswerAllForStop();
        endedBeforeTheStopReturned = ended.load();
    });
    ExpectStopping(AnswerWhenGiven(*deferral));
    EXPECT_FALSE(deferral->Verdict().has_value()) << "a stop lets no request in";
    deferral->GiveVerdict(true);
    EXPECT_FALSE(deferral->Verdict().has_value()) << "the first of verdict and answer counts";
    ended = true;
    requests.Forget(entry);
    stop.join();
    EXPECT_TRUE(endedBeforeTheStopReturned);
}

TEST(SuspendedRequestsTest, ARequestEnteredOnceStoppingIsAnsweredAtOnce) {
    SuspendedRequests requests;
    requests.AnswerAllForStop();
    auto deferral = std::make_shared<Deferral>();
    const auto entry = requests.Enter(deferral);
    ExpectStopping(deferral->TakeAnswer());
    requests.Forget(entry);
}

}  // namespace
}  // namespace kx70
