/*
 * Gathers bursts of changes into one rebuild through a single-shot timer, then swaps the new
 * snapshot in and tells the listeners.
 */
#include "collector/SnapshotPublisher.h"

#include <QDateTime>

namespace kx70 {

SnapshotPublisher::SnapshotPublisher(Builder build, std::chrono::milliseconds gap) : build_(std::move(build)) {
    timer_.setSingleShot(true);
    timer_.setInterval(gap);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { PublishNow(); });
}

void SnapshotPublisher::Changed() {
    // A running timer is not restarted; otherwise steady changes could put the snapshot off for
    // ever.
    if (!timer_.isActive()) timer_.start();
}

void SnapshotPublisher::PublishNow() {
    // This snapshot already covers the changes a pending timeout stood for.
    timer_.stop();
    // Built before the lock is taken, so readers wait only for the swap.
    auto snapshot = std::make_shared<CollectorSnapshot>(build_());
    snapshot->takenUnixMs = QDateTime::currentMSecsSinceEpoch();
    std::shared_ptr<const CollectorSnapshot> finished = std::move(snapshot);
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->current.swap(finished);
    }
    // The old one is released outside the lock, when finished goes.
    for (const auto& listener : listeners_) listener();
}

void SnapshotPublisher::AddListener(std::function<void()> listener) { listeners_.push_back(std::move(listener)); }

SnapshotSource SnapshotPublisher::Source() const {
    // Captures the shared state, not this, so the source still works after the publisher is gone.
    return [shared = shared_] {
        const std::lock_guard lock(shared->mutex);
        return shared->current;
    };
}

}  // namespace kx70
