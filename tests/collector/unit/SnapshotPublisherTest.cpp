// The snapshot's hand-over: many changes make one rebuild, and a reader on another thread
// always gets a whole snapshot, also once the collector is gone; a snapshot is filled again
// only once no reader holds it, and then with what the builder recorded of it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "collector/EventLoop.h"
#include "collector/engine/SnapshotPublisher.h"

namespace {

using namespace std::chrono_literals;

TEST(SnapshotPublisher, ManyChangesMakeOneRebuildAndReadersKeepWhatTheyGot) {
    int builds = 0;
    kx70::SnapshotSource source;
    std::shared_ptr<const kx70::CollectorSnapshot> kept;
    {
        kx70::SnapshotPublisher publisher(
            [&builds](kx70::CollectorSnapshot& snapshot, std::vector<std::uint64_t>&) {
                ++builds;
                snapshot.units.resize(static_cast<std::size_t>(builds));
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

TEST(SnapshotPublisher, ASnapshotIsFilledAgainOnlyWhenNobodyHoldsItAndWithItsOwnRecord) {
    // The builder writes the build's number into the snapshot and appends it to the
    // snapshot's record, so each snapshot tells which fills it went through.
    int builds = 0;
    std::vector<std::vector<std::uint64_t>> recordsSeen;
    kx70::SnapshotPublisher publisher([&](kx70::CollectorSnapshot& snapshot, std::vector<std::uint64_t>& record) {
        ++builds;
        recordsSeen.push_back(record);
        record.push_back(static_cast<std::uint64_t>(builds));
        snapshot.units.assign(1, {});
        snapshot.units[0].name = "build " + std::to_string(builds);
    });
    const kx70::SnapshotSource source = publisher.Source();

    publisher.PublishNow();  // 1: new
    publisher.PublishNow();  // 2: new (1 is still current until 2 is in)
    const auto held = source();
    EXPECT_EQ(held->units[0].name, "build 2");
    publisher.PublishNow();  // 3: 1 again, held by nobody
    EXPECT_EQ(recordsSeen[2], (std::vector<std::uint64_t>{1}));
    publisher.PublishNow();  // 4: 2 is held, so a new one
    EXPECT_TRUE(recordsSeen[3].empty());
    publisher.PublishNow();  // 5: 3 (that was 1) again
    EXPECT_EQ(recordsSeen[4], (std::vector<std::uint64_t>{1, 3}));
    EXPECT_EQ(held->units[0].name, "build 2");  // never touched while held
    EXPECT_EQ(source()->units[0].name, "build 5");
}

}  // namespace
