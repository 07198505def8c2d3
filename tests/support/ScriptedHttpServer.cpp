/*
 * Plays prepared answers to real TCP clients from one background thread, which takes connections
 * one after another: it reads the request, picks the answer, records request and peer, then sends.
 * A connection that is held open therefore delays the next one. The test's thread changes answers
 * and flags under mutex_, then writes to an eventfd where the server thread must wake from poll.
 * Two small port holders use the same socket helper to imitate a host that refuses and one that
 * does not reply.
 */
#include "support/ScriptedHttpServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <stdexcept>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace kx70::test {

namespace {

[[noreturn]] void ThrowErrno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

sockaddr_in Loopback(std::uint16_t port, const std::string& host = "127.0.0.1") {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1 || (ntohl(address.sin_addr.s_addr) >> 24) != 127)
        throw std::invalid_argument("not a loopback address: " + host);
    return address;
}

// A TCP socket bound to host (127.0.0.1 unless told) at port (0: any free one); returns it
// and the port.
int BoundSocket(std::uint16_t port, std::uint16_t& boundPort, const std::string& host = "127.0.0.1") {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) ThrowErrno("socket");
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address = Loopback(port, host);
    // For port 0 the system picks the port at bind, and getsockname writes it back into address.
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // close may change errno, so the cause is saved for the exception.
        const int err = errno;
        ::close(fd);
        errno = err;
        ThrowErrno("bind");
    }
    boundPort = ntohs(address.sin_port);
    return fd;
}

void SendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
        // departed client into an error instead of a SIGPIPE that would end the process.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the client has gone
        sent += static_cast<std::size_t>(n);
    }
}

std::string PeerOf(int fd) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    char text[INET_ADDRSTRLEN] = {};
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return "";
    return ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text) != nullptr ? text : "";
}

}  // namespace

ScriptedAnswer HttpAnswer(const std::string& status, const std::string& body, const std::string& headerLines) {
    ScriptedAnswer answer;
    // Each of the headerLines must bring its own line end; the "\r\n" after them makes the blank
    // line that ends the header.
    answer.bytes = "HTTP/1.0 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
                   headerLines + "\r\n" + body;
    return answer;
}

ScriptedHttpServer::ScriptedHttpServer(std::uint16_t port, std::string host) : host_(std::move(host)) {
    listener_ = BoundSocket(port, port_, host_);
    // A deep queue, so that many clients connecting at once (a collector of many units)
    // are all taken in rather than left to retry.
    if (::listen(listener_, SOMAXCONN) != 0) {
        ::close(listener_);
        ThrowErrno("listen");
    }
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
    // The destructor does not run when a constructor throws, so the listener has to be closed
    // here.
    if (wakeFd_ < 0) {
        ::close(listener_);
        ThrowErrno("eventfd");
    }
    // Started last, because serve uses the listener and the eventfd from its first step.
    thread_ = std::thread([this] { serve(); });
}

ScriptedHttpServer::~ScriptedHttpServer() {
    {
        // The flag is set before the wake, so the thread finds it when poll returns. The
        // descriptors are closed only after the join, while nobody polls them any more.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake();
    thread_.join();
    ::close(wakeFd_);
    ::close(listener_);
}

std::string ScriptedHttpServer::Address() const { return host_ + ":" + std::to_string(port_); }

void ScriptedHttpServer::Play(std::vector<ScriptedAnswer> answers) {
    // Only the list is replaced. The position comes from the connections recorded so far: after
    // three of them, a new list of two continues with its second answer.
    std::lock_guard lock(mutex_);
    answers_ = std::move(answers);
}

void ScriptedHttpServer::Release() {
    {
        // A release given before the client connects still counts, because waitReadable looks at
        // the flag before it polls.
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    wake();
}

int ScriptedHttpServer::Connections() const {
    std::lock_guard lock(mutex_);
    // A connection is counted once its request has been read, not when it is accepted.
    return static_cast<int>(requests_.size());
}

std::vector<std::string> ScriptedHttpServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::string> ScriptedHttpServer::Peers() const {
    std::lock_guard lock(mutex_);
    return peers_;
}

bool ScriptedHttpServer::WaitForConnections(int count, int timeoutMs) const {
    std::unique_lock lock(mutex_);
    // The condition is tested before the first wait, so connections already recorded return true
    // at once; false means the time ran out.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return static_cast<int>(requests_.size()) >= count; });
}

bool ScriptedHttpServer::stopping() const {
    std::lock_guard lock(mutex_);
    return stopping_;
}

void ScriptedHttpServer::wake() {
    // An eventfd takes an eight-byte integer and stays readable until it is read, so a wake sent
    // before the thread polls is not lost.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
}

// Waits until fd can be read, or, when asked, until answers are released. False when
// the server stops first.
bool ScriptedHttpServer::waitReadable(int fd, bool alsoForRelease) {
    for (;;) {
        {
            // The flags are looked at before every poll, since a wake says only that something
            // changed, not what.
            std::lock_guard lock(mutex_);
            if (stopping_) return false;
            if (alsoForRelease && released_) return true;
        }
        // With fd -1 only the eventfd is polled, so the call waits for a release or a stop alone.
        pollfd watched[2] = {{wakeFd_, POLLIN, 0}, {fd, static_cast<short>(fd >= 0 ? POLLIN : 0), 0}};
        // After an interrupted poll both revents are still zero, so the loop simply goes round
        // again.
        if (::poll(watched, fd >= 0 ? 2 : 1, -1) < 0 && errno != EINTR) return false;
        if (watched[0].revents & POLLIN) {
            // Reading sets the counter back to zero; otherwise every later poll would return at
            // once.
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t read = ::read(wakeFd_, &count, sizeof count);
        }
        // Hang-up and error count as readable too; the caller's next call on fd then reports them.
        if (fd >= 0 && watched[1].revents != 0) return true;
    }
}

void ScriptedHttpServer::serve() {
    while (waitReadable(listener_, false)) {
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        const std::string peer = PeerOf(connection);
        const std::string request = readRequest(connection);
        ScriptedAnswer answer;
        {
            std::lock_guard lock(mutex_);
            // Must come before the push_back, as the size is this connection's index. With two
            // answers, connections 0, 1 and 2 get answers 0, 1 and 1: the last one repeats. An
            // empty list leaves the default answer.
            if (!answers_.empty()) answer = answers_[std::min(requests_.size(), answers_.size() - 1)];
            requests_.push_back(request);
            peers_.push_back(peer);
        }
        // Waiters are told before the answer goes out, so a test can wait for the connection and
        // then release the held answer.
        changed_.notify_all();
        handle(connection, answer);
    }
}

std::string ScriptedHttpServer::readRequest(int connection) {
    std::string request;
    // Stops at the blank line and does not wait for a body. If the client leaves or the server
    // stops first, the part received so far is returned.
    while (request.find("\r\n\r\n") == std::string::npos && waitReadable(connection, false)) {
        char buffer[4096];
        const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
    }
    return request;
}

void ScriptedHttpServer::handle(int connection, const ScriptedAnswer& answer) {
    if (answer.waitForRelease && !waitReadable(-1, true)) {
        ::close(connection);
        return;
    }
    SendAll(connection, answer.bytes);
    switch (answer.then) {
        case ScriptedAnswer::Then::Close:
            break;
        case ScriptedAnswer::Then::Reset: {
            // Lingering switched on with a time of 0 makes close send a reset instead of the
            // normal end of the connection.
            const linger abort{1, 0};
            ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            break;
        }
        case ScriptedAnswer::Then::StayOpen: {
            char buffer[256];
            // What the client still sends is thrown away; the wait ends when it closes, fails or
            // the server stops.
            while (waitReadable(connection, false) && ::recv(connection, buffer, sizeof buffer, 0) > 0) {
            }
            break;
        }
        case ScriptedAnswer::Then::EndlessBody:
            sendEndlessly(connection, "x");
            break;
        case ScriptedAnswer::Then::Repeat:
            sendEndlessly(connection, answer.repeated);
            break;
    }
    ::close(connection);
}

void ScriptedHttpServer::sendEndlessly(int connection, const std::string& piece) {
    // The piece must not be empty, or the filling loop would not end. A piece of 6 bytes is
    // repeated 10,923 times, to 65,538 bytes.
    std::string chunk;
    while (chunk.size() < 64 * 1024) chunk += piece;
    // A part sent is followed by the rest of the chunk, so the stream is whole pieces.
    std::size_t at = 0;
    for (;;) {
        pollfd watched[2] = {{wakeFd_, POLLIN, 0}, {connection, POLLOUT, 0}};
        if (::poll(watched, 2, -1) < 0 && errno != EINTR) return;
        if (stopping()) return;
        if (watched[0].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t read = ::read(wakeFd_, &count, sizeof count);
        }
        if (watched[1].revents & (POLLERR | POLLHUP)) return;
        if (!(watched[1].revents & POLLOUT)) continue;
        // MSG_DONTWAIT keeps the thread from blocking in send, so it returns to poll, where a stop
        // can wake it.
        const ssize_t sent = ::send(connection, chunk.data() + at, chunk.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno != EAGAIN && errno != EINTR) return;
        // The remainder brings at back to 0 when the chunk has been sent to its end.
        if (sent > 0) at = (at + static_cast<std::size_t>(sent)) % chunk.size();
    }
}

// The socket is bound but never listens, so connections are refused, and holding it keeps the port
// from being given to another socket.
RefusingPort::RefusingPort() { socket_ = BoundSocket(0, port_); }

RefusingPort::~RefusingPort() { ::close(socket_); }

UnansweredPort::UnansweredPort() {
    listener_ = BoundSocket(0, port_);
    // With a backlog of 0 one connection waiting to be taken fills the queue; later
    // attempts are dropped unanswered.
    filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The filler can connect although nobody accepts, because the system completes the handshake
    // for a listening socket by itself; listen must therefore come first.
    const sockaddr_in address = Loopback(port_);
    if (::listen(listener_, 0) != 0 || filler_ < 0 ||
        ::connect(filler_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int err = errno;
        if (filler_ >= 0) ::close(filler_);
        ::close(listener_);
        errno = err;
        ThrowErrno("filling the queue");
    }
}

UnansweredPort::~UnansweredPort() {
    ::close(filler_);
    ::close(listener_);
}

}  // namespace kx70::test
