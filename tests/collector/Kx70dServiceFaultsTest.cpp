// kx70d's process and its clients under stress, through the real program: storms of
// SIGHUP while reading, SIGTERM while a thousand reads wait or a thousand logs are open
// under a service's descriptor limit, and hostile metrics clients. Each case checks that
// no good read loses its log line, that the reads keep their schedule, and what the
// journal and the clients get.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "collector/LoopbackUnits.h"
#include "support/ChildProcess.h"
#include "support/SampleDocuments.h"
#include "support/ScriptedHttpServer.h"
#include "support/TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using kx70::test::ChildProcess;
using kx70::test::ScriptedHttpServer;

constexpr std::string_view kBusyAnswer =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::size_t Count(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++count;
    return count;
}

// A loopback connection to port, or -1.
int Connect(int port) {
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
std::string ReadToEnd(int fd, Clock::time_point deadline) {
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
std::string Get(int port) {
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

std::optional<Scrape> Parse(const std::string& answer) {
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

std::vector<std::string> UnitNames(const std::string& prefix, int count) {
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
    Kx70dRun(int goodUnits, int silentUnits, std::optional<rlim_t> softDescriptorLimit = std::nullopt)
        : good_(UnitNames("good", goodUnits)), silent_(UnitNames("silent", silentUnits)),
          metricsPort_(kx70::test::FreeLoopbackPort()) {
        units_.Play({kx70::test::HttpAnswer("200 OK", kx70::test::kRoomCellarDocument)});
        std::vector<std::string> args{"--interval", "1", "--log-folder", logs_.Path(), "--listen",
                                      "127.0.0.1:" + std::to_string(metricsPort_)};
        for (const std::string& name : good_) args.insert(args.end(), {"--unit", name + "=" + units_.Address()});
        for (const std::string& name : silent_) args.insert(args.end(), {"--unit", name + "=" + silence_.Address()});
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

    // The journal's text meanwhile is taken in, so that kx70d never waits on a full pipe.
    bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
        const auto deadline = Clock::now() + bound;
        while (!done()) {
            if (Clock::now() >= deadline) return false;
            process_->WaitForErr("\x7f", 100ms);
        }
        return true;
    }

    std::optional<Scrape> ScrapeNow() { return Parse(Get(metricsPort_)); }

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
        units_.Play({kx70::test::ScriptedAnswer{false, "", kx70::test::ScriptedAnswer::Then::Reset}});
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
        const fs::path folder = fs::path(logs_.Path()) / unit;
        if (fs::exists(folder))
            for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path().string());
        std::sort(files.begin(), files.end());
        return files;
    }

private:
    std::vector<std::string> good_;
    std::vector<std::string> silent_;
    kx70::test::TemporaryFolder logs_;
    ScriptedHttpServer units_;
    SilentListener silence_;
    int metricsPort_;
    std::unique_ptr<ChildProcess> process_;
};

// Every log line whole (14-digit time stamp, CR LF, no stray line end), in order of time;
// the number of lines per unit.
std::map<std::string, long> CheckLogs(const Kx70dRun& run) {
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
void ExpectEveryGoodReadLogged(const Kx70dRun& run, const Scrape& quiet) {
    const std::map<std::string, long> lines = CheckLogs(run);
    for (const std::string& unit : run.Good()) {
        const auto found = lines.find(unit);
        EXPECT_EQ(found == lines.end() ? 0 : found->second, quiet.Reads(unit, "ok")) << unit;
    }
}

// The reads kept their grid between two scrapes: every good unit read once per whole second
// passed (one tick of slack for where the scrapes fell), and no tick found a read waiting.
void ExpectScheduleKept(const Kx70dRun& run, const Scrape& before, const Scrape& after) {
    const double seconds = std::chrono::duration<double>(after.at - before.at).count();
    const long ticks = static_cast<long>(std::floor(seconds)) - 1;
    for (const std::string& unit : run.Good()) {
        EXPECT_GE(after.Reads(unit, "ok") - before.Reads(unit, "ok"), ticks) << unit << " over " << seconds << " s";
        EXPECT_EQ(after.Reads(unit, "skipped_busy"), 0) << unit;
    }
}

void ExpectStopsCleanly(Kx70dRun& run, double* secondsToExit = nullptr) {
    const auto signalled = Clock::now();
    run.Process().Signal(SIGTERM);
    const auto status = run.Process().WaitForExit(30s);
    if (secondsToExit) *secondsToExit = std::chrono::duration<double>(Clock::now() - signalled).count();
    ASSERT_TRUE(status.has_value()) << run.Process().Err();
    EXPECT_EQ(*status, 0);
    EXPECT_NE(run.Process().Err().find("kx70d: stopping on SIGTERM\n"), std::string::npos);
}

// Row: SIGHUP many times while reading. Bursts of signals, one burst per tick for several
// ticks: each burst reopens the logs once or a few times (signals that arrive together are
// read in one go), no line is lost or torn and no tick is skipped.
TEST(Kx70dServiceFaults, SighupStormsWhileReadingLoseNoLineAndSkipNoTick) {
    constexpr int kUnits = 120, kBursts = 5, kSignalsPerBurst = 60;
    Kx70dRun run(kUnits, 0);
    ChildProcess& kx70d = run.Process();
    const std::optional<Scrape> before = run.WaitForGoodReads(2, 20s);
    ASSERT_TRUE(before) << kx70d.Err();

    const std::string reopened = "kx70d: SIGHUP: reopening the log files\n";
    for (int burst = 0; burst < kBursts; ++burst) {
        const std::size_t reopens = Count(kx70d.Err(), reopened);
        const std::optional<Scrape> now = run.ScrapeNow();
        ASSERT_TRUE(now);
        const long reads = now->Total("ok");
        for (int i = 0; i < kSignalsPerBurst; ++i) kx70d.Signal(SIGHUP);
        ASSERT_TRUE(run.WaitUntil([&] { return Count(kx70d.Err(), reopened) > reopens; }, 10s)) << kx70d.Err();
        // The next burst comes with the next tick's reads.
        ASSERT_TRUE(run.ScrapeUntil([&](const Scrape& s) { return s.Total("ok") >= reads + kUnits; }, 10s));
    }
    const std::optional<Scrape> after = run.ScrapeNow();
    ASSERT_TRUE(after);
    ExpectScheduleKept(run, *before, *after);

    const std::optional<Scrape> quiet = run.StopGoodUnits();
    ASSERT_TRUE(quiet);
    ExpectEveryGoodReadLogged(run, *quiet);
    ExpectStopsCleanly(run);
    const std::size_t reopens = Count(kx70d.Err(), reopened);
    EXPECT_GE(reopens, static_cast<std::size_t>(kBursts));
    EXPECT_LT(reopens, static_cast<std::size_t>(kBursts * kSignalsPerBurst));
    EXPECT_EQ(kx70d.Err().find("cannot"), std::string::npos) << kx70d.Err();
    ::testing::Test::RecordProperty("signals_sent", kBursts * kSignalsPerBurst);
    ::testing::Test::RecordProperty("reopens", static_cast<int>(reopens));
}

// Rows: SIGTERM while a thousand reads wait; SIGTERM with a thousand open logs, started
// with the soft descriptor limit a service gets (1024), which kx70d raises.
struct StopCase {
    std::string name;
    int goodUnits;
    int silentUnits;
    std::optional<rlim_t> softDescriptorLimit;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class Kx70dStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(Kx70dStop, ExitsAtOnceWithEveryLogWholeAndNoLineLost) {
    const StopCase& c = GetParam();
    Kx70dRun run(c.goodUnits, c.silentUnits, c.softDescriptorLimit);
    ChildProcess& kx70d = run.Process();
    // Two good reads each, and every silent unit's read waiting past a tick.
    const auto ready = run.ScrapeUntil(
        [&](const Scrape& scrape) {
            for (const std::string& unit : run.Good())
                if (scrape.Reads(unit, "ok") < 2) return false;
            for (const std::string& unit : run.Silent())
                if (scrape.Reads(unit, "skipped_busy") < 1) return false;
            return true;
        },
        60s);
    ASSERT_TRUE(ready) << kx70d.Err();

    double secondsToExit = 0;
    ExpectStopsCleanly(run, &secondsToExit);
    ::testing::Test::RecordProperty("seconds_to_exit", std::to_string(secondsToExit));
    EXPECT_EQ(kx70d.Err().find("Too many open files"), std::string::npos) << kx70d.Err();
    EXPECT_EQ(kx70d.Err().find("cannot"), std::string::npos) << kx70d.Err();

    // Reads that ended between the last scrape and the stop may have added lines.
    const std::map<std::string, long> lines = CheckLogs(run);
    for (const std::string& unit : run.Good()) EXPECT_GE(lines.at(unit), ready->Reads(unit, "ok")) << unit;
    for (const std::string& unit : run.Silent()) EXPECT_TRUE(run.LogFiles(unit).empty()) << unit;
}

INSTANTIATE_TEST_SUITE_P(Rows, Kx70dStop,
                         ::testing::Values(StopCase{"thousand_waiting_reads", 3, 1000, std::nullopt},
                                           StopCase{"thousand_open_logs_soft_limit_1024", 1000, 0, 1024}),
                         [](const auto& info) { return info.param.name; });

// Rows: hostile metrics clients while kx70d reads. Each client's exact answers; the reads
// keep their schedule throughout; a normal scrape is served once the clients are gone.
struct ClientCase {
    std::string name;
    // Plays the client against the metrics port and checks what it gets.
    std::function<void(Kx70dRun&)> play;
};

void PrintTo(const ClientCase& c, std::ostream* os) { *os << c.name; }

class Kx70dMetricsClients : public ::testing::TestWithParam<ClientCase> {};

TEST_P(Kx70dMetricsClients, ReadsKeepTheirScheduleAndClientsGetTheirAnswers) {
    Kx70dRun run(50, 0);
    const std::optional<Scrape> before = run.WaitForGoodReads(1, 20s);
    ASSERT_TRUE(before) << run.Process().Err();
    GetParam().play(run);
    const std::optional<Scrape> after = run.ScrapeUntil([](const Scrape&) { return true; }, 20s);
    ASSERT_TRUE(after) << "no scrape served once the client was gone";
    ExpectScheduleKept(run, *before, *after);
    const std::optional<Scrape> quiet = run.StopGoodUnits();
    ASSERT_TRUE(quiet);
    ExpectEveryGoodReadLogged(run, *quiet);
    ExpectStopsCleanly(run);
}

// 500 connections that never send: the line of 4 workers and 28 waiting fills, every other
// connection gets the 503 answer and is closed at once, and those taken in are closed
// without an answer once their 5 s for a request have passed. Meanwhile a scrape finds the
// line full too.
void IdleConnections(Kx70dRun& run) {
    constexpr int kConnections = 500;
    std::vector<int> connections;
    const auto opened = Clock::now();
    for (int i = 0; i < kConnections; ++i) connections.push_back(Connect(run.MetricsPort()));
    const std::string duringScrape = Get(run.MetricsPort());
    int turnedAway = 0, heldThenClosed = 0;
    double lastClosedAfter = 0;
    for (const int fd : connections) {
        ASSERT_GE(fd, 0);
        const std::string answer = ReadToEnd(fd, opened + 20s);
        const double after = std::chrono::duration<double>(Clock::now() - opened).count();
        if (answer == kBusyAnswer) {
            ++turnedAway;
        } else {
            EXPECT_EQ(answer, "");
            EXPECT_GE(after, 4.5);
            ++heldThenClosed;
            lastClosedAfter = std::max(lastClosedAfter, after);
        }
        ::close(fd);
    }
    EXPECT_EQ(duringScrape, kBusyAnswer);
    EXPECT_GE(heldThenClosed, 28);
    EXPECT_LE(heldThenClosed, 32);
    EXPECT_EQ(turnedAway + heldThenClosed, kConnections);
    EXPECT_LT(lastClosedAfter, 8.0);
    ::testing::Test::RecordProperty("held_then_closed", heldThenClosed);
    ::testing::Test::RecordProperty("last_closed_after_seconds", std::to_string(lastClosedAfter));
}

// A header that never ends, sent as fast as the server takes it: the server stops reading
// at 16 KiB and closes the connection.
void EndlessHeaderFast(Kx70dRun& run) {
    const int fd = Connect(run.MetricsPort());
    ASSERT_GE(fd, 0);
    const std::string head = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Endless: ";
    ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    const std::string filler(1024, 'a');
    std::size_t sent = head.size();
    const auto deadline = Clock::now() + 20s;
    bool ended = false;
    while (!ended && Clock::now() < deadline) {
        pollfd ready{fd, POLLOUT | POLLIN, 0};
        if (::poll(&ready, 1, 1000) <= 0) continue;
        if (ready.revents & (POLLIN | POLLHUP | POLLERR)) break;
        const ssize_t count = ::send(fd, filler.data(), filler.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count < 0 && errno != EAGAIN) ended = true;
        if (count > 0) sent += static_cast<std::size_t>(count);
    }
    const std::string answer = ReadToEnd(fd, deadline);
    ::close(fd);
    // The server took its 16 KiB; what the socket buffers hold beyond that is the kernel's.
    EXPECT_GE(sent, 16u * 1024);
    EXPECT_TRUE(answer.empty() || answer.starts_with("HTTP/1.1 400 Bad Request\r\n")) << answer;
    ::testing::Test::RecordProperty("bytes_sent", static_cast<int>(sent));
    ::testing::Test::RecordProperty("answer", answer.substr(0, answer.find("\r\n")));
}

// A header trickled in and never ended: the connection is answered 400 and closed once
// the request's 5 s have passed.
void EndlessHeaderSlow(Kx70dRun& run) {
    const int fd = Connect(run.MetricsPort());
    ASSERT_GE(fd, 0);
    const auto opened = Clock::now();
    const std::string head = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Endless: ";
    ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    std::string answer;
    // A byte whenever 200 ms pass without the server ending the connection.
    while (Clock::now() < opened + 20s) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 200) > 0) {
            answer = ReadToEnd(fd, opened + 20s);
            break;
        }
        if (::send(fd, "a", 1, MSG_NOSIGNAL) != 1) break;
    }
    const double closedAfter = std::chrono::duration<double>(Clock::now() - opened).count();
    ::close(fd);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 Bad Request\r\n")) << answer;
    EXPECT_GE(closedAfter, 4.5);
    EXPECT_LT(closedAfter, 8.0);
    ::testing::Test::RecordProperty("closed_after_seconds", std::to_string(closedAfter));
}

// Scrapes back to back for a few ticks, each while the units' reads are under way: every
// one is served in full.
void ScrapesDuringReads(Kx70dRun& run) {
    const auto end = Clock::now() + 3s;
    int scrapes = 0;
    while (Clock::now() < end) {
        const std::optional<Scrape> scrape = run.ScrapeNow();
        ASSERT_TRUE(scrape);
        EXPECT_EQ(scrape->reads.size(), run.Good().size());
        ++scrapes;
    }
    ::testing::Test::RecordProperty("scrapes", scrapes);
}

INSTANTIATE_TEST_SUITE_P(Rows, Kx70dMetricsClients,
                         ::testing::Values(ClientCase{"five_hundred_idle_connections", IdleConnections},
                                           ClientCase{"endless_header_fast", EndlessHeaderFast},
                                           ClientCase{"endless_header_slow", EndlessHeaderSlow},
                                           ClientCase{"scrapes_during_reads", ScrapesDuringReads}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
