// The snapshot's hand-over: many changes make one rebuild, and a reader on another thread
// always gets a whole snapshot, also once the collector is gone.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "collector/LoopbackUnits.h"
#include "collector/SnapshotPublisher.h"

namespace {

using namespace std::chrono_literals;

TEST(SnapshotPublisher, ManyChangesMakeOneRebuildAndReadersKeepWhatTheyGot) {
    int builds = 0;
    kx70::SnapshotSource source;
    std::shared_ptr<const kx70::CollectorSnapshot> kept;
    {
        kx70::SnapshotPublisher publisher(
            [&builds] {
                ++builds;
                kx70::CollectorSnapshot snapshot;
                snapshot.units.resize(static_cast<std::size_t>(builds));
                return snapshot;
            },
            50ms);
        source = publisher.Source();
        EXPECT_TRUE(source()->units.empty());  // before the first build: an empty snapshot
        for (int i = 0; i < 1000; ++i) publisher.Changed();
        ASSERT_TRUE(kx70::test::RunUntil([&] { return builds > 0; }, 5s));
        EXPECT_EQ(builds, 1);
        kept = source();
        EXPECT_EQ(kept->units.size(), 1u);
        EXPECT_GT(kept->takenUnixMs, 0);

        // Readers on other threads while the loop publishes anew.
        std::atomic<bool> whole{true};
        std::thread reader([&] {
            for (int i = 0; i < 10000; ++i)
                if (source()->units.size() < 1) whole = false;
        });
        for (int i = 0; i < 100; ++i) publisher.PublishNow();
        reader.join();
        EXPECT_TRUE(whole);
        EXPECT_EQ(builds, 101);
    }
    EXPECT_EQ(source()->units.size(), 101u);  // the source outlives its publisher
    EXPECT_EQ(kept->units.size(), 1u);        // and a snapshot taken stays as it was
}

}  // namespace
