#pragma once
// kx70d run by a process test: started with metrics on a free loopback port (through env when
// it needs variables and, as root when asked, through setpriv as nobody), its journal taken in,
// its /metrics scraped and waited on.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "collector/LoopbackUnits.h"
#include "support/ChildProcess.h"

namespace kx70::test {

// Root writes through any permission; for the disk rows the process then runs as nobody,
// so a read-only folder bites as it would for the service's own user.
inline constexpr uid_t kNobody = 65534;
inline bool AsRoot() { return ::geteuid() == 0; }

inline std::string ReadsSeries(const std::string& unit, const std::string& outcome) {
    return "kx70_reads_total{unit=\"" + unit + "\",outcome=\"" + outcome + "\"}";
}
inline std::string UnitSeries(const std::string& family, const std::string& unit) {
    return family + "{unit=\"" + unit + "\"}";
}

// kx70d with metrics on a free loopback port, started through env when it needs variables
// and, as root when asked, through setpriv as nobody.
class Kx70d {
public:
    enum class User { Same, NobodyWhenRoot };

    explicit Kx70d(std::vector<std::string> args, const std::vector<std::string>& environment = {},
                   User user = User::Same)
        : port_(FreeLoopbackPort()) {
        std::vector<std::string> command;
        if (user == User::NobodyWhenRoot && AsRoot())
            command = {"/usr/bin/setpriv", "--reuid=" + std::to_string(kNobody), "--regid=" + std::to_string(kNobody),
                       "--clear-groups"};
        if (!environment.empty()) {
            command.push_back("/usr/bin/env");
            command.insert(command.end(), environment.begin(), environment.end());
        }
        command.push_back(KX70D_PATH);
        command.insert(command.end(), args.begin(), args.end());
        command.insert(command.end(), {"--listen", "127.0.0.1:" + std::to_string(port_)});
        const std::string program = command.front();
        command.erase(command.begin());
        process_ = std::make_unique<ChildProcess>(program, command);
        if (!process_->WaitForErr("kx70d: reading ", std::chrono::seconds(10))) throw std::runtime_error("kx70d did not start: " + Err());
    }

    ChildProcess& Process() { return *process_; }
    const std::string& Err() const { return process_->Err(); }

    // The journal's lines that hold text.
    std::vector<std::string> JournalLines(const std::string& text) {
        Pump(std::chrono::milliseconds(0));
        std::vector<std::string> lines;
        std::size_t from = 0;
        for (std::size_t at = Err().find('\n'); at != std::string::npos; at = Err().find('\n', from)) {
            const std::string line = Err().substr(from, at - from);
            if (line.find(text) != std::string::npos) lines.push_back(line);
            from = at + 1;
        }
        return lines;
    }

    // Takes in what the process wrote for up to the bound; a journal never holds a NUL.
    void Pump(std::chrono::milliseconds bound) { process_->WaitForErr(std::string(1, '\0'), bound); }

    std::string Scrape() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port_));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval bound{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        std::string text;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            const std::string request = "GET /metrics HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
            if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
                char buffer[65536];
                for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
                    text.append(buffer, static_cast<std::size_t>(got));
            }
        }
        ::close(fd);
        return text;
    }

    static std::optional<double> ValueIn(const std::string& scrape, const std::string& series) {
        const std::size_t at = scrape.find("\n" + series + " ");
        if (at == std::string::npos) return std::nullopt;
        return std::strtod(scrape.c_str() + at + series.size() + 2, nullptr);
    }
    std::optional<double> Value(const std::string& series) const { return ValueIn(Scrape(), series); }
    double Count(const std::string& series) const { return Value(series).value_or(-1); }

    // Polls /metrics until holds() is true of a scrape; false when the bound passed first.
    bool WaitForScrape(const std::function<bool(const std::string&)>& holds, std::chrono::milliseconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!holds(Scrape())) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            Pump(std::chrono::milliseconds(50));
        }
        return true;
    }
    bool WaitForCount(const std::string& series, double atLeast, std::chrono::milliseconds bound) {
        return WaitForScrape([&](const std::string& scrape) { return ValueIn(scrape, series).value_or(-1) >= atLeast; },
                             bound);
    }

private:
    int port_;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace kx70::test
