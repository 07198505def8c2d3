// kx70d under a Type=notify service, through the real program: the test stands in for
// systemd with a datagram socket of its own in NOTIFY_SOCKET. READY=1 comes once the endpoint
// answers; WATCHDOG=1 keeps coming from the event loop, stops while the loop hangs (its log
// file is a named pipe the test lets fill up, so one write blocks the loop while the server's
// threads go on answering) and comes again once the loop goes on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "collector/Kx70dProcess.h"
#include "collector/LoopbackUnits.h"
#include "support/TemporaryFolder.h"

namespace {

using namespace kx70::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kWatchdogPeriod = 300ms;  // kx70d pings at half of it

// The socket systemd gives a Type=notify service, read by the test.
class NotifySocket {
public:
    explicit NotifySocket(const std::string& path) : path_(path) {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (fd_ < 0 || path.size() >= sizeof address.sun_path) throw std::runtime_error("no notify socket");
        path.copy(address.sun_path, path.size());
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot bind " + path + ": " + std::strerror(errno));
    }
    ~NotifySocket() { ::close(fd_); }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    const std::string& Path() const { return path_; }

    // The next message, or nothing when none came within the bound.
    std::optional<std::string> Next(std::chrono::milliseconds bound) {
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(bound.count())) != 1) return std::nullopt;
        char buffer[4096];
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        if (got < 0) return std::nullopt;
        return std::string(buffer, static_cast<std::size_t>(got));
    }

    // Waits for the message within the bound; what came before it is kept in seen.
    bool WaitFor(const std::string& message, std::chrono::milliseconds bound, std::vector<std::string>& seen) {
        const auto deadline = Clock::now() + bound;
        while (Clock::now() < deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            const std::optional<std::string> next = Next(left);
            if (!next) return false;
            if (*next == message) return true;
            seen.push_back(*next);
        }
        return false;
    }

    // Waits until no message has come for the quiet time; false when messages kept coming
    // past the bound.
    bool WaitForSilence(std::chrono::milliseconds quiet, std::chrono::milliseconds bound) {
        const auto deadline = Clock::now() + bound;
        while (Clock::now() < deadline)
            if (!Next(quiet)) return true;
        return false;
    }

private:
    std::string path_;
    int fd_ = -1;
};

// A named pipe in the place of a log file; the test's own end keeps it open, so kx70d's
// writes fill it instead of failing, and the test decides when it is full and when it drains.
class LogPipe {
public:
    explicit LogPipe(const std::string& path) {
        if (::mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("cannot make " + path);
        fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) throw std::runtime_error("cannot open " + path);
    }
    ~LogPipe() { ::close(fd_); }
    LogPipe(const LogPipe&) = delete;
    LogPipe& operator=(const LogPipe&) = delete;

    void Fill() {
        const std::string bytes(4096, 'x');
        while (::write(fd_, bytes.data(), bytes.size()) > 0) {
        }
    }
    void Drain() {
        char buffer[65536];
        while (::read(fd_, buffer, sizeof buffer) > 0) {
        }
    }

private:
    int fd_ = -1;
};

// Today's and tomorrow's log name in UTC, so a run across midnight still writes to a pipe.
std::vector<std::string> LogNamesAroundNow() {
    std::vector<std::string> names;
    for (std::time_t day : {std::time(nullptr), std::time(nullptr) + 86400}) {
        std::tm parts{};
        ::gmtime_r(&day, &parts);
        char name[32];
        std::strftime(name, sizeof name, "KX70d%Y%m%d.txt", &parts);
        names.emplace_back(name);
    }
    return names;
}

TEST(Kx70dServiceNotify, ReadyOnceTheEndpointAnswersAndTheWatchdogFollowsTheEventLoop) {
    TemporaryFolder folder;
    NotifySocket notify(folder.Path() + "/notify");
    std::filesystem::create_directories(folder.Path() + "/logs/a");
    std::vector<std::unique_ptr<LogPipe>> pipes;
    for (const std::string& name : LogNamesAroundNow())
        pipes.push_back(std::make_unique<LogPipe>(folder.Path() + "/logs/a/" + name));

    SimulatedUnit unit;
    Kx70d kx70d({"--unit", "a=" + unit.Address(), "--log-folder", folder.Path() + "/logs", "--interval", "1"},
                {"NOTIFY_SOCKET=" + notify.Path(),
                 "WATCHDOG_USEC=" + std::to_string(std::chrono::microseconds(kWatchdogPeriod).count()), "TZ=UTC"});

    const std::optional<std::string> first = notify.Next(10000ms);
    ASSERT_EQ(first, "READY=1") << kx70d.Err();
    // Asked once, at once: ready means the endpoint already answers.
    EXPECT_NE(kx70d.Scrape().find("kx70_reads_total"), std::string::npos) << kx70d.Err();

    // The pings keep coming, each within the period, over several reads and log lines. The
    // test reads every one, as systemd does: a socket left full would hold kx70d's sends.
    const auto deadline = Clock::now() + 10s;
    int pings = 0;
    while (kx70d.Count(ReadsSeries("a", "ok")) < 3 && Clock::now() < deadline) {
        ASSERT_EQ(notify.Next(kWatchdogPeriod), "WATCHDOG=1") << "ping " << pings << ", " << kx70d.Err();
        ++pings;
    }
    EXPECT_GE(kx70d.Count(ReadsSeries("a", "ok")), 3) << kx70d.Err();

    // The log fills up: the loop hangs in its next write, and the pings stop, while the
    // server's threads still answer.
    for (auto& pipe : pipes) pipe->Fill();
    EXPECT_TRUE(notify.WaitForSilence(5 * kWatchdogPeriod, 10000ms)) << "pings went on with the loop held";
    EXPECT_NE(kx70d.Scrape().find("kx70_reads_total"), std::string::npos) << "the endpoint stopped too";
    EXPECT_FALSE(notify.Next(5 * kWatchdogPeriod)) << "a ping came while the loop was held";

    // The log drains: the loop goes on, and so do the pings.
    for (auto& pipe : pipes) pipe->Drain();
    std::vector<std::string> before;
    EXPECT_TRUE(notify.WaitFor("WATCHDOG=1", 5000ms, before)) << kx70d.Err();
    EXPECT_TRUE(before.empty()) << before.front();

    // A stop says so before the process ends.
    kx70d.Process().Signal(SIGTERM);
    before.clear();
    EXPECT_TRUE(notify.WaitFor("STOPPING=1", 5000ms, before)) << kx70d.Err();
}

// A kx70d that cannot listen never says it is ready: systemd sees it fail, not start.
TEST(Kx70dServiceNotify, NoReadinessWhenTheEndpointCannotListen) {
    TemporaryFolder folder;
    NotifySocket notify(folder.Path() + "/notify");
    const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    ASSERT_EQ(::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length), 0);

    ChildProcess kx70d("/usr/bin/env", {"NOTIFY_SOCKET=" + notify.Path(), KX70D_PATH, "--unit", "a=127.0.0.1:9",
                                        "--listen", "127.0.0.1:" + std::to_string(ntohs(address.sin_port))});
    const std::optional<int> status = kx70d.WaitForExit(10s);
    ::close(taken);
    ASSERT_TRUE(status) << kx70d.Err();
    EXPECT_EQ(*status, 1) << kx70d.Err();
    EXPECT_FALSE(notify.Next(0ms)) << "kx70d said it was ready";
}

}  // namespace
