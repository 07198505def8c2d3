#pragma once
// kx70d as the process tests run it: good units (one fast scripted server, logged) and
// silent ones (a port that never accepts), the program's metrics on a free port, scrapes
// parsed into reads per unit and outcome, and the checks that no good read lost its line,
// that the reads kept their grid and that the program stops cleanly.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "collector/LogFiles.h"
#include "collector/LoopbackUnits.h"
#include "support/ChildProcess.h"
#include "support/SampleDocuments.h"
#include "support/ScriptedHttpServer.h"
#include "support/TemporaryFolder.h"

namespace kx70::test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline std::size_t Count(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++count;
    return count;
}

// A loopback connection to port, or -1.
inline int Connect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Everything the peer sends until it closes (or resets), within the bound.
inline std::string ReadToEnd(int fd, Clock::time_point deadline) {
    std::string bytes;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd ready{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) <= 0) return bytes;
        char buffer[65536];
        const ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
        if (count <= 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
}

// A plain GET of /metrics: the whole answer, head and body.
inline std::string Get(int port) {
    const int fd = Connect(port);
    if (fd < 0) return {};
    const std::string request = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    std::string answer;
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size()))
        answer = ReadToEnd(fd, Clock::now() + 10s);
    ::close(fd);
    return answer;
}

// One scrape's reads per unit and outcome, and whether each unit is up.
struct Scrape {
    Clock::time_point at;
    std::map<std::string, std::map<std::string, long>> reads;
    std::map<std::string, bool> up;

    long Reads(const std::string& unit, const std::string& outcome) const {
        const auto found = reads.find(unit);
        if (found == reads.end()) return 0;
        const auto count = found->second.find(outcome);
        return count == found->second.end() ? 0 : count->second;
    }
    long Total(const std::string& outcome) const {
        long total = 0;
        for (const auto& [unit, outcomes] : reads) total += Reads(unit, outcome);
        return total;
    }
};

inline std::optional<Scrape> Parse(const std::string& answer) {
    if (!answer.starts_with("HTTP/1.1 200 ")) return std::nullopt;
    Scrape scrape;
    scrape.at = Clock::now();
    std::size_t at = answer.find("\r\n\r\n");
    while (at != std::string::npos && at < answer.size()) {
        const std::size_t end = answer.find('\n', at + 1);
        const std::string line = answer.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        at = end;
        const std::string readsHead = "kx70_reads_total{unit=\"";
        const std::string upHead = "kx70_unit_up{unit=\"";
        if (line.starts_with(readsHead)) {
            const std::size_t nameEnd = line.find("\",outcome=\"");
            const std::size_t outcomeEnd = line.find("\"} ", nameEnd);
            const std::string unit = line.substr(readsHead.size(), nameEnd - readsHead.size());
            const std::string outcome = line.substr(nameEnd + 11, outcomeEnd - nameEnd - 11);
            scrape.reads[unit][outcome] = std::stol(line.substr(outcomeEnd + 3));
        } else if (line.starts_with(upHead)) {
            const std::size_t nameEnd = line.find("\"} ");
            scrape.up[line.substr(upHead.size(), nameEnd - upHead.size())] = line.ends_with(" 1");
        }
    }
    return scrape;
}

inline std::vector<std::string> UnitNames(const std::string& prefix, int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back(prefix + std::to_string(i));
    return names;
}

// A port on 127.0.0.1 that takes connections into a deep queue and never accepts them:
// every read there waits until kx70d gives up on it.
class SilentListener {
public:
    SilentListener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, SOMAXCONN) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen");
        port_ = ntohs(address.sin_port);
    }
    ~SilentListener() { ::close(fd_); }
    // Connections waiting in its queue (for a listening socket, TCP_INFO's unacked count).
    int Waiting() const {
        tcp_info info{};
        socklen_t length = sizeof info;
        return ::getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 ? static_cast<int>(info.tcpi_unacked) : -1;
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    int fd_;
    int port_ = 0;
};

// kx70d reading good units (from one fast scripted server, logged) and silent ones (not
// logged, since they never answer) every second, with its metrics on a free port.
class Kx70dRun {
public:
    // extraArgs go on kx70d's command line after the units.
    Kx70dRun(int goodUnits, int silentUnits, std::optional<rlim_t> softDescriptorLimit = std::nullopt,
             const std::vector<std::string>& extraArgs = {})
        : good_(UnitNames("good", goodUnits)), silent_(UnitNames("silent", silentUnits)),
          metricsPort_(FreeLoopbackPort()) {
        units_.Play({HttpAnswer("200 OK", kRoomCellarDocument)});
        std::vector<std::string> args{"--interval", "1", "--log-folder", logs_.Path(), "--listen",
                                      "127.0.0.1:" + std::to_string(metricsPort_)};
        for (const std::string& name : good_) args.insert(args.end(), {"--unit", name + "=" + units_.Address()});
        for (const std::string& name : silent_) args.insert(args.end(), {"--unit", name + "=" + silence_.Address()});
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        // The child inherits the limit it is started with, as a service gets it from systemd.
        rlimit original{};
        ::getrlimit(RLIMIT_NOFILE, &original);
        if (softDescriptorLimit) {
            rlimit lowered = original;
            lowered.rlim_cur = *softDescriptorLimit;
            ::setrlimit(RLIMIT_NOFILE, &lowered);
        }
        process_ = std::make_unique<ChildProcess>(KX70D_PATH, args);
        ::setrlimit(RLIMIT_NOFILE, &original);
        if (!process_->WaitForErr("kx70d: reading ", 10s)) throw std::runtime_error("kx70d did not start");
    }

    ChildProcess& Process() { return *process_; }
    const std::vector<std::string>& Good() const { return good_; }
    const std::vector<std::string>& Silent() const { return silent_; }
    int MetricsPort() const { return metricsPort_; }
    std::string LogFolder() const { return logs_.Path(); }

    // The journal's text meanwhile is taken in, so that kx70d never waits on a full pipe.
    bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
        const auto deadline = Clock::now() + bound;
        while (!done()) {
            if (Clock::now() >= deadline) return false;
            process_->WaitForErr("\x7f", 100ms);
        }
        return true;
    }

    // How a scrape is fetched: a plain GET of the metrics port unless told otherwise (over
    // TLS, with a password). The answer's head and body as they came.
    void ScrapeWith(std::function<std::string(int port)> get) { get_ = std::move(get); }
    std::optional<Scrape> ScrapeNow() { return Parse(get_(metricsPort_)); }

    // Waits for a scrape where check holds; the last scrape taken.
    std::optional<Scrape> ScrapeUntil(const std::function<bool(const Scrape&)>& check, std::chrono::milliseconds bound) {
        std::optional<Scrape> last;
        WaitUntil(
            [&] {
                last = ScrapeNow();
                return last && check(*last);
            },
            bound);
        return last;
    }

    // Every good unit has had at least `reads` good reads.
    std::optional<Scrape> WaitForGoodReads(long reads, std::chrono::milliseconds bound) {
        return ScrapeUntil(
            [&](const Scrape& scrape) {
                for (const std::string& unit : good_)
                    if (scrape.Reads(unit, "ok") < reads) return false;
                return true;
            },
            bound);
    }

    // Ends the good units' answers: their reads fail from now on, and their counts of good
    // reads stand still. The scrape once every good unit is down.
    std::optional<Scrape> StopGoodUnits() {
        units_.Play({ScriptedAnswer{false, "", ScriptedAnswer::Then::Reset}});
        return ScrapeUntil(
            [&](const Scrape& scrape) {
                for (const std::string& unit : good_)
                    if (scrape.up.at(unit)) return false;
                return true;
            },
            20s);
    }

    std::vector<std::string> LogFiles(const std::string& unit) const {
        std::vector<std::string> files;
        const std::filesystem::path folder = std::filesystem::path(logs_.Path()) / unit;
        if (std::filesystem::exists(folder))
            for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path().string());
        std::sort(files.begin(), files.end());
        return files;
    }

private:
    std::vector<std::string> good_;
    std::vector<std::string> silent_;
    TemporaryFolder logs_;
    ScriptedHttpServer units_;
    SilentListener silence_;
    int metricsPort_;
    std::function<std::string(int port)> get_ = Get;
    std::unique_ptr<ChildProcess> process_;
};

// Every log line whole (14-digit time stamp, CR LF, no stray line end), in order of time;
// the number of lines per unit.
inline std::map<std::string, long> CheckLogs(const Kx70dRun& run) {
    std::map<std::string, long> lines;
    for (const std::string& unit : run.Good()) {
        std::string previous;
        for (const std::string& file : run.LogFiles(unit)) {
            const std::string bytes = Bytes(file);
            EXPECT_TRUE(bytes.ends_with("\r\n")) << file;
            std::size_t start = 0;
            for (std::size_t end = bytes.find("\r\n"); end != std::string::npos; end = bytes.find("\r\n", start)) {
                const std::string line = bytes.substr(start, end - start);
                start = end + 2;
                ++lines[unit];
                EXPECT_TRUE(line.size() > 15 && line.find_first_not_of("0123456789") == 14 &&
                            line.find_first_of("\r\n") == std::string::npos)
                    << file << ": " << line;
                EXPECT_LE(previous, line.substr(0, 14)) << file;
                previous = line.substr(0, 14);
            }
            EXPECT_EQ(start, bytes.size()) << file;
        }
    }
    return lines;
}

// Nothing lost: every good read counted has its line, and no line lacks its read.
inline void ExpectEveryGoodReadLogged(const Kx70dRun& run, const Scrape& quiet) {
    const std::map<std::string, long> lines = CheckLogs(run);
    for (const std::string& unit : run.Good()) {
        const auto found = lines.find(unit);
        EXPECT_EQ(found == lines.end() ? 0 : found->second, quiet.Reads(unit, "ok")) << unit;
    }
}

// The reads kept their grid between two scrapes: every good unit read once per whole second
// passed (one tick of slack for where the scrapes fell), and no tick found a read waiting.
inline void ExpectScheduleKept(const Kx70dRun& run, const Scrape& before, const Scrape& after) {
    const double seconds = std::chrono::duration<double>(after.at - before.at).count();
    const long ticks = static_cast<long>(std::floor(seconds)) - 1;
    for (const std::string& unit : run.Good()) {
        EXPECT_GE(after.Reads(unit, "ok") - before.Reads(unit, "ok"), ticks) << unit << " over " << seconds << " s";
        EXPECT_EQ(after.Reads(unit, "skipped_busy"), 0) << unit;
    }
}

inline void ExpectStopsCleanly(Kx70dRun& run, double* secondsToExit = nullptr) {
    const auto signalled = Clock::now();
    run.Process().Signal(SIGTERM);
    const auto status = run.Process().WaitForExit(30s);
    if (secondsToExit) *secondsToExit = std::chrono::duration<double>(Clock::now() - signalled).count();
    ASSERT_TRUE(status.has_value()) << run.Process().Err();
    EXPECT_EQ(*status, 0);
    EXPECT_NE(run.Process().Err().find("kx70d: stopping on SIGTERM\n"), std::string::npos);
}

}  // namespace kx70::test
