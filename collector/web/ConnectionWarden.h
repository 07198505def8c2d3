#pragma once
// Holds the endpoint's connections to the ConnectionBook's deadlines and room: a thread of its
// own shuts down the socket of a connection whose request's line and headers are overdue, and
// a new connection beyond the book's threshold shuts down the one the book names. The HTTP
// library then sees its client gone and closes the connection itself, as it would any other.
// Every call may come from any of the server's threads.
#include <sys/socket.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "collector/web/ConnectionBook.h"

namespace kx70 {

// The source address's bytes: enough to tell sources apart, and cheap.
std::string SourceAddressKey(const sockaddr* address);

class ConnectionWarden {
public:
    ConnectionWarden(std::chrono::milliseconds headTime, std::size_t roomAbove);
    ~ConnectionWarden();
    ConnectionWarden(const ConnectionWarden&) = delete;
    ConnectionWarden& operator=(const ConnectionWarden&) = delete;

    // socket stays the caller's; it is only shut down, until Closed.
    ConnectionBook::Id Opened(const sockaddr* address, int socket);
    void HeadRead(ConnectionBook::Id id);
    void Answered(ConnectionBook::Id id);
    // Before the socket is closed: from then on it is never touched.
    void Closed(ConnectionBook::Id id);

private:
    void Watch();
    void ShutDown(ConnectionBook::Id id);  // with mutex_ held

    std::mutex mutex_;
    std::condition_variable changed_;
    ConnectionBook book_;
    std::map<ConnectionBook::Id, int> sockets_;
    bool stopping_ = false;
    std::thread watcher_;
};

}  // namespace kx70
