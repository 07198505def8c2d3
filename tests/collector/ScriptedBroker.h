#pragma once
// A broker that is no broker, for the hostile rows: it listens on a free loopback port, takes
// each client's CONNECT, accepts it with a CONNACK and then does what the test says with the
// connection. It keeps the time of every connection it accepted.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kx70::test {

class ScriptedBroker {
public:
    // What follows the CONNACK on one connection; the connection is closed after it.
    using AfterConnack = std::function<void(int fd, const std::atomic<bool>& stopping)>;

    explicit ScriptedBroker(AfterConnack afterConnack) : afterConnack_(std::move(afterConnack)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("the scripted broker cannot listen");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~ScriptedBroker() {
        stopping_ = true;
        thread_.join();
        ::close(listener_);
    }
    ScriptedBroker(const ScriptedBroker&) = delete;
    ScriptedBroker& operator=(const ScriptedBroker&) = delete;

    std::string BrokerUrl() const { return "mqtt://127.0.0.1:" + std::to_string(port_); }
    std::vector<std::chrono::steady_clock::time_point> Accepted() const {
        const std::lock_guard lock(mutex_);
        return accepted_;
    }

    // Writes all of bytes unless the peer goes or the test stops; false then.
    static bool SendAll(int fd, const std::string& bytes, const std::atomic<bool>& stopping) {
        std::size_t sent = 0;
        while (sent < bytes.size() && !stopping) {
            pollfd wait{fd, POLLOUT, 0};
            if (::poll(&wait, 1, 100) <= 0) continue;
            const ssize_t written = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (written <= 0) return false;
            sent += static_cast<std::size_t>(written);
        }
        return sent == bytes.size();
    }

private:
    void run() {
        while (!stopping_) {
            pollfd wait{listener_, POLLIN, 0};
            if (::poll(&wait, 1, 100) <= 0) continue;
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            if (readConnect(fd) && SendAll(fd, std::string("\x20\x02\x00\x00", 4), stopping_)) {
                {
                    const std::lock_guard lock(mutex_);
                    accepted_.push_back(std::chrono::steady_clock::now());
                }
                afterConnack_(fd, stopping_);
            }
            ::close(fd);
        }
    }

    // The CONNECT packet, whole: its type, its length, that many bytes.
    bool readConnect(int fd) const {
        std::string bytes;
        while (!stopping_) {
            if (bytes.size() >= 2) {
                std::size_t length = 0;
                std::size_t at = 1;
                for (int shift = 0; at < bytes.size(); shift += 7) {
                    const auto byte = static_cast<unsigned char>(bytes[at++]);
                    length |= static_cast<std::size_t>(byte & 0x7f) << shift;
                    if ((byte & 0x80) == 0) {
                        if (bytes.size() >= at + length) return (bytes[0] & 0xf0) == 0x10;
                        break;
                    }
                }
            }
            pollfd wait{fd, POLLIN, 0};
            if (::poll(&wait, 1, 100) <= 0) continue;
            char chunk[4096];
            const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
            if (got <= 0) return false;
            bytes.append(chunk, static_cast<std::size_t>(got));
        }
        return false;
    }

    AfterConnack afterConnack_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<std::chrono::steady_clock::time_point> accepted_;
    std::thread thread_;
};

}  // namespace kx70::test
