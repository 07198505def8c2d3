#include "collector/engine/SnapshotPublisher.h"

#include <QDateTime>
#include <atomic>

namespace kx70 {

SnapshotPublisher::SnapshotPublisher(Builder build, std::chrono::milliseconds gap) : build_(std::move(build)) {
    timer_.setSingleShot(true);
    timer_.setInterval(gap);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { PublishNow(); });
}

void SnapshotPublisher::Changed() {
    if (!timer_.isActive()) timer_.start();
}

void SnapshotPublisher::PublishNow() {
    timer_.stop();
    Filled next = std::move(retired_);
    // Only the current snapshot is handed out, so one that is no longer current and held
    // by nobody else stays so while it is filled.
    if (next.snapshot && next.snapshot.use_count() == 1)
        std::atomic_thread_fence(std::memory_order_acquire);  // the last reader's use is over
    else
        next = Filled{std::make_shared<CollectorSnapshot>(), {}};
    build_(*next.snapshot, next.marks);
    next.snapshot->takenUnixMs = QDateTime::currentMSecsSinceEpoch();
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->current = next.snapshot;
    }
    retired_ = std::move(current_);
    current_ = std::move(next);
    for (const auto& listener : listeners_) listener();
}

void SnapshotPublisher::AddListener(std::function<void()> listener) { listeners_.push_back(std::move(listener)); }

SnapshotSource SnapshotPublisher::Source() const {
    return [shared = shared_] {
        const std::lock_guard lock(shared->mutex);
        return shared->current;
    };
}

}  // namespace kx70
