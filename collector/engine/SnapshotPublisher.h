#pragma once
// Hands the collector's state to readers on any thread. The state is rebuilt on the event
// loop at most once per gap while something changed, and swapped in whole under a mutex;
// a reader gets the finished snapshot it asked for and keeps it as long as it likes.
//
// A snapshot no reader holds any more is filled again rather than made anew: the builder
// copies only what changed since it last filled that one, into strings and lists that keep
// their room. With a thousand units a fresh copy of every unit ten times a second was the
// largest cost of a spread schedule, and its allocations scattered the heap.
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "collector/model/SnapshotSource.h"

namespace kx70 {

class SnapshotPublisher {
public:
    // Brings snapshot up to date. marks is the builder's own record of what that snapshot
    // holds, kept with it from one fill to the next; empty for a new snapshot.
    using Builder = std::function<void(CollectorSnapshot& snapshot, std::vector<std::uint64_t>& marks)>;

    explicit SnapshotPublisher(Builder build, std::chrono::milliseconds gap = std::chrono::milliseconds(100));

    // Something changed: a new snapshot follows within the gap. Event loop thread only.
    void Changed();
    // Builds and publishes a snapshot at once. Event loop thread only.
    void PublishNow();

    // Callable from any thread, also after the publisher is gone.
    SnapshotSource Source() const;

    // listener is called on the event loop after each new snapshot; it must return at once.
    void AddListener(std::function<void()> listener);

private:
    struct Shared {
        std::mutex mutex;
        std::shared_ptr<const CollectorSnapshot> current = std::make_shared<const CollectorSnapshot>();
    };
    struct Filled {
        std::shared_ptr<CollectorSnapshot> snapshot;
        std::vector<std::uint64_t> marks;
    };

    Builder build_;
    std::vector<std::function<void()>> listeners_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    Filled current_;  // the one published
    Filled retired_;  // the one before: filled again once no reader holds it
    QTimer timer_;
};

}  // namespace kx70
