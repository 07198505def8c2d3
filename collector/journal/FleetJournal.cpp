/*
 * Feeds news to the digest with the current steady time and keeps a one-shot timer running while a
 * window is open.
 */
#include "collector/journal/FleetJournal.h"

namespace kx70 {

FleetJournal::FleetJournal() : digest_(&WriteJournal) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { windowEnded(); });
}

void FleetJournal::Tell(UnitNews news) {
    const SteadyTime now = std::chrono::steady_clock::now();
    digest_.Tell(std::move(news), now);
    armFor(now);
}

void FleetJournal::Flush() {
    timer_.stop();
    digest_.Flush();
}

void FleetJournal::windowEnded() {
    const SteadyTime now = std::chrono::steady_clock::now();
    digest_.EndWindowBy(now);
    armFor(now);
}

void FleetJournal::armFor(SteadyTime now) {
    const auto end = digest_.WindowEnd();
    // A timer still running from an earlier window may fire too soon for this one; windowEnded
    // then ends nothing and arms it again.
    if (!end || timer_.isActive()) return;
    // Rounded up, so that the timer does not aim before the window's end.
    timer_.start(std::chrono::ceil<std::chrono::milliseconds>(*end - now));
}

}  // namespace kx70
