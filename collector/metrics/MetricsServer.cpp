#include "collector/metrics/MetricsServer.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "collector/Journal.h"
#include "collector/metrics/MetricsExposition.h"
#include "collector/metrics/StatusPage.h"
#include "platform/ListenAddress.h"
#include "platform/UniqueFd.h"

namespace kx70 {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kBusyAnswer =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

constexpr int kListenBacklog = 128;

// True on the accepting thread while it turns a connection away.
thread_local bool t_turningAway = false;
// On a worker: when the connection it serves was accepted. The request's time runs from
// then, so connections that waited in line for a worker do not hold it longer.
thread_local Clock::time_point t_acceptedAt;

// Waits until fd is ready for events; false when the deadline passes or stopFd is signalled
// first.
bool WaitFor(int fd, short events, Clock::time_point deadline, int stopFd) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        std::array<pollfd, 2> fds{{{fd, events, 0}, {stopFd, POLLIN, 0}}};
        const int ready = poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(left, INT_MAX)));
        if (ready < 0 && errno != EINTR) return false;
        if (ready <= 0) continue;
        if (fds[1].revents != 0) return false;
        if (fds[0].revents != 0) return true;  // errors and hang-ups too: the next call tells them
    }
}

void AddressText(const sockaddr_storage& address, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = "";
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    }
    ip = text;
}

// One client connection as cpp-httplib reads and writes it, within the limits: reading ends
// once the request has taken its bytes or its time, writing once the answer has taken its
// time, both at once when the server stops.
class LimitedSocketStream final : public httplib::Stream {
public:
    LimitedSocketStream(int sock, int stopFd, const ServerLimits& limits, Clock::time_point accepted)
        : sock_(sock),
          stopFd_(stopFd),
          bytesLeft_(limits.requestBytes),
          readDeadline_(accepted + limits.requestTime),
          writeDeadline_(readDeadline_ + limits.answerTime) {}

    bool is_readable() const override { return next_ < end_ || WaitFor(sock_, POLLIN, readDeadline_, stopFd_); }
    bool is_writable() const override { return WaitFor(sock_, POLLOUT, writeDeadline_, stopFd_); }

    ssize_t read(char* ptr, size_t size) override {
        if (next_ == end_) {
            const ssize_t received = Receive();
            if (received <= 0) return received;
        }
        const std::size_t taken = std::min(size, end_ - next_);
        std::memcpy(ptr, buffer_.data() + next_, taken);
        next_ += taken;
        return static_cast<ssize_t>(taken);
    }

    ssize_t write(const char* ptr, size_t size) override {
        for (;;) {
            if (!is_writable()) return -1;
            const ssize_t sent = send(sock_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return sent;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (getpeername(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) AddressText(address, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) AddressText(address, ip, port);
    }
    socket_t socket() const override { return sock_; }

private:
    // Fills the buffer; -1 once the request has used up its bytes or its time, 0 at the end.
    ssize_t Receive() {
        for (;;) {
            if (bytesLeft_ == 0 || !WaitFor(sock_, POLLIN, readDeadline_, stopFd_)) return -1;
            const ssize_t received = recv(sock_, buffer_.data(), std::min(buffer_.size(), bytesLeft_), MSG_DONTWAIT);
            if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
            if (received > 0) {
                bytesLeft_ -= static_cast<std::size_t>(received);
                next_ = 0;
                end_ = static_cast<std::size_t>(received);
            }
            return received;
        }
    }

    int sock_;
    int stopFd_;
    std::size_t bytesLeft_;
    Clock::time_point readDeadline_;
    Clock::time_point writeDeadline_;
    std::array<char, 4096> buffer_{};
    std::size_t next_ = 0;
    std::size_t end_ = 0;
};

// A fixed set of threads and a bounded line of connections waiting for them. A connection
// that finds the line full is turned away on the accepting thread, at once.
class BoundedTaskQueue final : public httplib::TaskQueue {
public:
    BoundedTaskQueue(int workers, int waiting) : waiting_(static_cast<std::size_t>(std::max(waiting, 0))) {
        for (int i = 0; i < std::max(workers, 1); ++i) threads_.emplace_back([this] { Work(); });
    }

    void enqueue(std::function<void()> job) override {
        {
            std::lock_guard lock(mutex_);
            if (jobs_.size() < waiting_) {
                jobs_.push_back({std::move(job), Clock::now()});
                wake_.notify_one();
                return;
            }
        }
        t_turningAway = true;
        job();
        t_turningAway = false;
    }

    void shutdown() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }

private:
    void Work() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            t_acceptedAt = job.accepted;
            job.serve();
        }
    }

    struct Job {
        std::function<void()> serve;
        Clock::time_point accepted;
    };

    const std::size_t waiting_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace

class MetricsServer::Server final : public httplib::Server {
public:
    Server(SnapshotSource source, ServerLimits limits)
        : source_(std::move(source)), limits_(limits), stopSignal_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        new_task_queue = [this] { return new BoundedTaskQueue(limits_.workers, limits_.waiting); };
        set_payload_max_length(limits_.requestBytes);
        Get("/metrics", [this](const httplib::Request&, httplib::Response& response) {
            response.body = RenderExposition(*Snapshot());
            response.set_header("Content-Type", std::string(kExpositionContentType));
        });
        Get("/", [this](const httplib::Request&, httplib::Response& response) {
            response.body = RenderStatusPage(*Snapshot());
            response.set_header("Content-Type", std::string(kStatusPageContentType));
        });
    }

    std::string Listen(const std::string& host, int port) {
        if (listening_.joinable()) return "the metrics server already listens";
        const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
        const std::string bareHost = bracketed ? host.substr(1, host.size() - 2) : host;
        const std::string where = "cannot listen on " + HostAndPort(bareHost, port);
        if (stopSignal_.Get() < 0) return where + ": " + SystemErrorText(errno);
        if (port != 0) {
            if (const int error = TryPlainBind(bareHost, port); error != 0) return where + ": " + SystemErrorText(error);
        }
        errno = 0;
        if (port == 0) {
            port_ = bind_to_any_port(bareHost);
        } else if (bind_to_port(bareHost, port)) {
            port_ = port;
        }
        if (port_ <= 0) return errno != 0 ? where + ": " + SystemErrorText(errno) : where;
        // cpp-httplib listens with a backlog of 5: a burst of connections, even of those turned
        // away at once, would find it full and wait a second to try again.
        ::listen(svr_sock_, kListenBacklog);

        listening_ = std::thread([this] {
            listen_after_bind();
            ended_ = true;
        });
        // stop() does nothing until the server runs: wait for it, so that a Stop() right
        // after this is not lost.
        while (!is_running() && !ended_) std::this_thread::yield();
        return {};
    }

    void Close() {
        if (!listening_.joinable()) return;
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(stopSignal_.Get(), &one, sizeof one);
        stop();
        listening_.join();
    }

    int Port() const { return port_; }

private:
    std::shared_ptr<const CollectorSnapshot> Snapshot() const {
        static const auto kNoUnits = std::make_shared<const CollectorSnapshot>();
        std::shared_ptr<const CollectorSnapshot> snapshot = source_ ? source_() : nullptr;
        return snapshot ? snapshot : kNoUnits;
    }

    // One request per connection, read and answered within the limits.
    bool process_and_close_socket(socket_t sock) override {
        UniqueFd connection(sock);
        if (t_turningAway) {
            [[maybe_unused]] const ssize_t sent =
                send(sock, kBusyAnswer.data(), kBusyAnswer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            return false;
        }
        LimitedSocketStream stream(sock, stopSignal_.Get(), limits_, t_acceptedAt);
        bool connectionClosed = true;
        // Answers go out uncompressed: gzip takes several times longer than the whole rest of
        // a scrape of many units, and the metrics travel over loopback or a local network.
        const bool answered = process_request(stream, true, connectionClosed,
                                              [](httplib::Request& request) { request.headers.erase("Accept-Encoding"); });
        shutdown(sock, SHUT_RDWR);
        return answered;
    }

    SnapshotSource source_;
    ServerLimits limits_;
    UniqueFd stopSignal_;  // readable once the server stops: every waiting connection ends
    int port_ = 0;
    std::atomic<bool> ended_{false};
    std::thread listening_;
};

MetricsServer::MetricsServer(SnapshotSource source, ServerLimits limits)
    : server_(std::make_unique<Server>(std::move(source), limits)) {}

MetricsServer::~MetricsServer() { Stop(); }

std::string MetricsServer::Start(const std::string& host, int port) { return server_->Listen(host, port); }

void MetricsServer::Stop() { server_->Close(); }

int MetricsServer::Port() const { return server_->Port(); }

}  // namespace kx70
