/*
 * Pairs each id of the book with its socket and guards both with one mutex. Server threads report
 * what happens to a connection, while the watcher thread sleeps until the book's next deadline,
 * shuts down what is overdue and sleeps again. Opened and Answered wake it because they set new
 * deadlines.
 */
#include "collector/web/ConnectionWarden.h"

#include <netinet/in.h>

#include <string>

namespace kx70 {

// The port is left out, so connections from one host share a key. A null address or another family
// gives the empty key, and these count together as one source.
std::string SourceAddressKey(const sockaddr* address) {
    if (address == nullptr) return {};
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        return std::string(reinterpret_cast<const char*>(&v4->sin_addr), sizeof v4->sin_addr);
    }
    if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        return std::string(reinterpret_cast<const char*>(&v6->sin6_addr), sizeof v6->sin6_addr);
    }
    return {};
}

ConnectionWarden::ConnectionWarden(std::chrono::milliseconds headTime, std::size_t roomAbove)
    : book_(headTime, roomAbove), watcher_([this] { Watch(); }) {}

ConnectionWarden::~ConnectionWarden() {
    {
        // Set under the mutex, so that the change cannot fall between the watcher's test of
        // stopping_ and its wait, where the notify would be lost.
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    watcher_.join();
}

ConnectionBook::Id ConnectionWarden::Opened(const sockaddr* address, int socket) {
    const std::string key = SourceAddressKey(address);
    const std::lock_guard lock(mutex_);
    const ConnectionBook::Id id = book_.Opened(key, ConnectionBook::Clock::now());
    sockets_.emplace(id, socket);
    if (const std::optional<ConnectionBook::Id> pushedOut = book_.ToMakeRoom()) ShutDown(*pushedOut);
    changed_.notify_all();
    return id;
}

// No wake is needed: the watcher at worst wakes at the old deadline, finds nothing overdue and
// waits again.
void ConnectionWarden::HeadRead(ConnectionBook::Id id) {
    const std::lock_guard lock(mutex_);
    book_.HeadRead(id);
}

void ConnectionWarden::Answered(ConnectionBook::Id id) {
    const std::lock_guard lock(mutex_);
    book_.Answered(id, ConnectionBook::Clock::now());
    changed_.notify_all();
}

void ConnectionWarden::Closed(ConnectionBook::Id id) {
    const std::lock_guard lock(mutex_);
    book_.Closed(id);
    sockets_.erase(id);
}

void ConnectionWarden::ShutDown(ConnectionBook::Id id) {
    if (const auto found = sockets_.find(id); found != sockets_.end()) ::shutdown(found->second, SHUT_RDWR);
}

void ConnectionWarden::Watch() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        for (const ConnectionBook::Id id : book_.Overdue(ConnectionBook::Clock::now())) ShutDown(id);
        if (const auto next = book_.NextDeadline())
            changed_.wait_until(lock, *next);
        else
            changed_.wait(lock);
    }
}

}  // namespace kx70
