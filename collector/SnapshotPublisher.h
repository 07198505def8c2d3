#pragma once
// Hands the collector's state to readers on any thread. The state is rebuilt on the event
// loop at most once per gap while something changed, and swapped in whole under a mutex;
// a reader gets the finished snapshot it asked for and keeps it as long as it likes.
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "collector/SnapshotSource.h"

namespace kx70 {

class SnapshotPublisher {
public:
    using Builder = std::function<CollectorSnapshot()>;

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

    Builder build_;
    std::vector<std::function<void()>> listeners_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    QTimer timer_;
};

}  // namespace kx70
