#pragma once
// The event loop, turned until something has happened.
#include <QCoreApplication>
#include <chrono>
#include <functional>

namespace kx70::test {

// Runs the event loop until done() holds; false when the bound passed first.
inline bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

}  // namespace kx70::test
