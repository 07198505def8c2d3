// kx70d's signals on its event loop: signals that arrive together are handled together.
#include "app/ServiceSignals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include "collector/EventLoop.h"

namespace {

using namespace std::chrono_literals;

struct Calls {
    std::vector<int> stops;
    int reopens = 0;
};

// raise() runs the handler before it returns, so every signal is in the pipe before the
// event loop looks.
Calls Deliver(const std::vector<int>& sent) {
    Calls calls;
    ServiceSignals serviceSignals([&calls](int signal) { calls.stops.push_back(signal); },
                                  [&calls] { ++calls.reopens; });
    for (const int signal : sent) std::raise(signal);
    kx70::test::RunUntil([&calls] { return calls.reopens > 0 || !calls.stops.empty(); }, 5s);
    // Anything left over would be handled within this turn of the loop.
    QCoreApplication::processEvents();
    return calls;
}

TEST(ServiceSignals, ABurstOfHangupsReopensOnce) {
    const Calls calls = Deliver(std::vector<int>(300, SIGHUP));
    EXPECT_EQ(calls.reopens, 1);
    EXPECT_TRUE(calls.stops.empty());
}

TEST(ServiceSignals, AStopAmongHangupsStopsOnceAndReopensNothing) {
    const Calls calls = Deliver({SIGHUP, SIGHUP, SIGTERM, SIGHUP, SIGINT});
    EXPECT_EQ(calls.stops, std::vector<int>{SIGTERM});
    EXPECT_EQ(calls.reopens, 0);
}

}  // namespace
