/*
 * Carries bytes between one loopback client and the broker on a thread of its own, and measures
 * what the broker sends before the client gets it. Listen must succeed before Start, because the
 * thread accepts on the socket Listen made. The thread then runs in three steps: accept the
 * expected peer, connect to the broker, and pass bytes until one side ends, a limit is hit or
 * stop_ is written. The polls that can wait long also watch stop_, so the destructor can end the
 * thread and join it. Only problem_ is read by other threads while the thread runs, and mutex_
 * guards it.
 */
#include "collector/mqtt/MqttRelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/Errors.h"
#include "collector/mqtt/IncomingPacketBound.h"

namespace kx70 {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::chrono::seconds kConnectTime(10);
constexpr std::size_t kChunkBytes = 64 * 1024;

// Rounds up, so a poll given the result does not wake before the deadline: 0.4 ms left gives 1,
// not 0. A deadline already past gives 0, since a negative timeout would make poll wait forever.
int MillisecondsUntil(SteadyClock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Resets the descriptor to -1, so a second call does nothing. The destructor relies on this for
// sockets that run has already closed.
void CloseIfOpen(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Bytes on their way from one socket to the other, read only once the last are written.
struct Direction {
    int from;
    int to;
    std::string pending;
    // How much of pending has been sent; the next send starts here after a partial write.
    std::size_t written = 0;
};

// Writes the last bytes before an end, waiting a little for room; what finds none is lost with
// the connection anyway.
void PassAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        pollfd wait{fd, POLLOUT, 0};
        // The one-second wait applies to each round, so a peer that keeps taking a few bytes can
        // hold this longer than a second in all.
        if (::poll(&wait, 1, 1000) <= 0) return;
        const ssize_t written = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (written <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace

MqttRelay::MqttRelay(std::string host, int port) : host_(std::move(host)), brokerPort_(port) {}

// Wakes and joins the thread before closing anything. Closing first would let the thread poll or
// write a descriptor number the process may have reused.
MqttRelay::~MqttRelay() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(stop_, &one, sizeof one);
        thread_.join();
    }
    CloseIfOpen(listener_);
    CloseIfOpen(stop_);
    CloseIfOpen(client_);
    CloseIfOpen(broker_);
}

std::string MqttRelay::Listen() {
    stop_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // On this and later failures the descriptors already made stay in their members, for the
    // destructor to close.
    if (stop_ < 0 || listener_ < 0) return "cannot make a socket: " + SystemErrorText(errno);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return "cannot listen on loopback: " + SystemErrorText(errno);
    // Binding to port 0 lets the kernel choose a free port; getsockname has put its number, in
    // network byte order, into address.
    port_ = ntohs(address.sin_port);
    return {};
}

void MqttRelay::Start(int peerPort) {
    thread_ = std::thread([this, peerPort] { run(peerPort); });
}

std::string MqttRelay::Problem() const {
    const std::lock_guard lock(mutex_);
    return problem_;
}

void MqttRelay::fail(std::string problem) {
    const std::lock_guard lock(mutex_);
    // The first problem stays, as later ones may merely follow from it.
    if (problem_.empty()) problem_ = std::move(problem);
}

void MqttRelay::run(int peerPort) {
    pollfd waits[2] = {{listener_, POLLIN, 0}, {stop_, POLLIN, 0}};
    const auto deadline = SteadyClock::now() + kConnectTime;
    while (client_ < 0) {
        // One deadline covers the whole loop, so connections from wrong ports cannot extend the
        // ten seconds. A timeout or a stop ends the thread without recording a problem.
        if (::poll(waits, 2, MillisecondsUntil(deadline)) <= 0 || (waits[1].revents & POLLIN) != 0) return;
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        client_ = ::accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        // On loopback the peer's port identifies the process end that Start was told of. Another
        // one is closed and client_ goes back to -1, which keeps the loop going.
        if (client_ >= 0 && ntohs(peer.sin_port) != peerPort) CloseIfOpen(client_);
    }
    CloseIfOpen(listener_);
    if (connectToBroker()) pass();
    // Ends libmosquitto's connection too, which then reads the end.
    CloseIfOpen(broker_);
    ::shutdown(client_, SHUT_RDWR);
}

// Tries the addresses in the order the look-up gave them. On success broker_ is left connected and
// non-blocking for pass.
bool MqttRelay::connectToBroker() {
    addrinfo hints{};  // a zero family: IPv4 or IPv6, whichever the name has
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host_.c_str(), std::to_string(brokerPort_).c_str(), &hints, &found) != 0 || found == nullptr) {
        fail("cannot look up " + host_);
        return false;
    }
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);
    std::string problem = "cannot connect";
    for (const addrinfo* at = found; at != nullptr; at = at->ai_next) {
        broker_ = ::socket(at->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (broker_ < 0) continue;
        if (::connect(broker_, at->ai_addr, at->ai_addrlen) == 0) return true;
        int error = errno;
        if (error == EINPROGRESS) {
            pollfd waits[2] = {{broker_, POLLOUT, 0}, {stop_, POLLIN, 0}};
            // Each address gets ten seconds of its own, so a name with two silent addresses takes
            // about twenty.
            const int ready = ::poll(waits, 2, MillisecondsUntil(SteadyClock::now() + kConnectTime));
            // A stop is no failure, so no problem is recorded; run closes broker_.
            if ((waits[1].revents & POLLIN) != 0) return false;
            socklen_t length = sizeof error;
            // A socket turns writable when the attempt ends, whether it worked or not. SO_ERROR
            // tells which: 0 means connected.
            if (ready == 0)
                error = ETIMEDOUT;
            else if (::getsockopt(broker_, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                error = errno;
            if (error == 0) return true;
        }
        // Each failed address overwrites this, so the problem reported is that of the last one
        // tried.
        problem = SystemErrorText(error);
        CloseIfOpen(broker_);
    }
    fail(problem);
    return false;
}

// Each direction takes turns: read one chunk, then write it out fully before reading again. At
// most 64 KiB wait per direction, and a slow receiver holds its sender back through TCP.
void MqttRelay::pass() {
    const int on = 1;
    ::setsockopt(broker_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    IncomingPacketBound bound;
    Direction up{client_, broker_, {}};
    Direction down{broker_, client_, {}};
    char chunk[kChunkBytes];
    while (true) {
        pollfd waits[3] = {{stop_, POLLIN, 0}, {client_, 0, 0}, {broker_, 0, 0}};
        // Each socket is read while what came from it is passed on, and written while the
        // other's bytes wait.
        waits[1].events = static_cast<short>((up.pending.empty() ? POLLIN : 0) | (down.pending.empty() ? 0 : POLLOUT));
        waits[2].events = static_cast<short>((down.pending.empty() ? POLLIN : 0) | (up.pending.empty() ? 0 : POLLOUT));
        if (::poll(waits, 3, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if ((waits[0].revents & POLLIN) != 0) return;
        // A hang-up that comes with POLLIN still has something to read, so recv gets its turn
        // first.
        for (const pollfd& wait : waits)
            if ((wait.revents & (POLLHUP | POLLERR)) != 0 && (wait.revents & POLLIN) == 0) return;
        for (Direction* direction : {&up, &down}) {
            if (!direction->pending.empty()) {
                const ssize_t written = ::send(direction->to, direction->pending.data() + direction->written,
                                               direction->pending.size() - direction->written, MSG_NOSIGNAL);
                if (written < 0 && errno != EAGAIN && errno != EINTR) return;
                if (written > 0) direction->written += static_cast<std::size_t>(written);
                if (direction->written == direction->pending.size()) {
                    direction->pending.clear();
                    direction->written = 0;
                }
                continue;
            }
            // Runs even when poll reported only the other socket. Both are non-blocking, so an
            // idle one gives EAGAIN and its direction is skipped.
            const ssize_t got = ::recv(direction->from, chunk, sizeof chunk, 0);
            if (got == 0) return;
            if (got < 0) {
                if (errno == EAGAIN || errno == EINTR) continue;
                return;
            }
            std::string_view bytes(chunk, static_cast<std::size_t>(got));
            if (direction == &down) {
                // Only the broker's bytes are measured. Take's result is how many of them may go
                // on, and bound keeps its state across chunks, so a header may be split between
                // two reads.
                bytes = bytes.substr(0, bound.Take(bytes));
                // What came before the packet too large is passed on; then both ends close.
                if (!bound.Problem().empty()) {
                    fail(bound.Problem());
                    PassAll(client_, bytes);
                    return;
                }
            }
            direction->pending.assign(bytes);
        }
    }
}

}  // namespace kx70
