#pragma once
// What the collector tests run against: kx70-unit processes on 127.0.0.1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "collector/EventLoop.h"
#include "support/ChildProcess.h"

namespace kx70::test {

// A port on 127.0.0.1 that nothing held a moment ago. It is taken below the kernel's
// ephemeral range (32768 and up): a port from bind(0) is one that any outgoing connection of
// the tests running alongside may take as its source before the program under test binds it.
// Each process starts at its own place in the range, and every call moves on.
inline int FreeLoopbackPort() {
    constexpr int kFirst = 20000, kCount = 12000;
    static int next = static_cast<int>(::getpid() * 7919 % kCount);
    for (int tries = 0; tries < kCount; ++tries) {
        const int port = kFirst + next;
        next = (next + 1) % kCount;
        const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (probe < 0) break;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        const bool free = ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(probe);
        if (free) return port;
    }
    throw std::runtime_error("no free port");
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
