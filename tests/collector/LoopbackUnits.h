#pragma once
// What the collector tests run against: kx70-unit processes on 127.0.0.1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "collector/EventLoop.h"
#include "support/ChildProcess.h"

namespace kx70::test {

// A port on 127.0.0.1 that nothing held a moment ago.
inline int FreeLoopbackPort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(probe);
        throw std::runtime_error("no free port");
    }
    ::close(probe);
    return ntohs(address.sin_port);
}

// kx70-unit on 127.0.0.1 at a free port, serving once this returns.
class SimulatedUnit {
public:
    explicit SimulatedUnit(std::vector<std::string> options = {}) : port_(FreeLoopbackPort()) {
        options.insert(options.end(), {"--address", "127.0.0.1", "--port", std::to_string(port_)});
        process_ = std::make_unique<ChildProcess>(KX70_UNIT_PATH, options);
        if (!process_->WaitForOut("serving http://", std::chrono::seconds(10)))
            throw std::runtime_error("kx70-unit did not start: " + process_->Err());
    }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    int port_;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace kx70::test
