// The metrics server on loopback: what it serves, a clear message when it cannot listen, and
// hostile clients (silent connections, endless headers, hundreds of connections) that cost it
// no more than its limits while a timer on the main thread goes on ticking as reads do.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "collector/metrics/MetricsExposition.h"
#include "collector/metrics/MetricsServer.h"
#include "collector/metrics/StatusPage.h"
#include "platform/UniqueFd.h"

namespace kx70 {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

CollectorSnapshot OneUnit(float value) {
    UnitSnapshot unit;
    unit.name = "hall";
    unit.address = "127.0.0.70";
    unit.up = true;
    unit.lastGoodReadUnixMs = 1765797248000;
    unit.sensors = {{1, "Room", value, "deg"}};
    unit.reads[0] = 1;
    return {{unit}, 1765797248000};
}

// The text without the process_ families, whose figures (CPU time, open descriptors) change
// from one scrape to the next.
std::string WithoutProcessFigures(const std::string& text) {
    std::string kept;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
        const std::string_view line = std::string_view(text).substr(at, end - at);
        if (!line.starts_with("process_") && !line.starts_with("# HELP process_") && !line.starts_with("# TYPE process_"))
            kept += line;
        at = end;
    }
    return kept;
}

// The latest snapshot, as the collector's source hands it out to any thread.
class SnapshotStore {
public:
    void Publish(CollectorSnapshot snapshot) {
        auto shared = std::make_shared<const CollectorSnapshot>(std::move(snapshot));
        std::lock_guard lock(mutex_);
        latest_ = std::move(shared);
    }
    SnapshotSource Source() {
        return [this] {
            std::lock_guard lock(mutex_);
            return latest_;
        };
    }

private:
    std::mutex mutex_;
    std::shared_ptr<const CollectorSnapshot> latest_;
};

int Connect(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

// Reads until the server closes the connection; false if it is still open at the deadline.
bool ReadUntilClosed(int fd, Clock::time_point deadline, std::string* received = nullptr) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(left)) <= 0) continue;
        char chunk[4096];
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return true;  // end or reset
        if (received) received->append(chunk, static_cast<std::size_t>(n));
    }
}

std::size_t EntriesIn(const char* folder) {
    std::size_t count = 0;
    if (DIR* dir = opendir(folder)) {
        while (const dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') ++count;
        closedir(dir);
    }
    return count;
}

std::size_t OpenDescriptors() { return EntriesIn("/proc/self/fd"); }
std::size_t Threads() { return EntriesIn("/proc/self/task"); }

class MetricsServerTest : public ::testing::Test {
protected:
    void SetUp() override { store_.Publish(OneUnit(21.5f)); }

    SnapshotStore store_;
};

TEST_F(MetricsServerTest, ServesMetricsAndStatusPage) {
    MetricsServer server(store_.Source());
    ASSERT_EQ(server.Start("127.0.0.1", 0), "");
    httplib::Client client("127.0.0.1", server.Port());

    auto metrics = client.Get("/metrics");
    ASSERT_TRUE(metrics) << httplib::to_string(metrics.error());
    EXPECT_EQ(metrics->status, 200);
    EXPECT_EQ(metrics->get_header_value("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    EXPECT_EQ(WithoutProcessFigures(metrics->body), WithoutProcessFigures(RenderExposition(OneUnit(21.5f))));

    store_.Publish(OneUnit(-4.0f));
    metrics = client.Get("/metrics");
    ASSERT_TRUE(metrics);
    EXPECT_NE(metrics->body.find("kx70_temperature_celsius{unit=\"hall\",slot=\"1\",sensor=\"Room\"} -4\n"),
              std::string::npos);

    const auto page = client.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(page->body, RenderStatusPage(OneUnit(-4.0f)));

    const auto missing = client.Get("/temper.xml");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
}

TEST_F(MetricsServerTest, BeforeTheFirstSnapshotServesNoUnits) {
    MetricsServer server([] { return std::shared_ptr<const CollectorSnapshot>(); });
    ASSERT_EQ(server.Start("127.0.0.1", 0), "");
    const auto metrics = httplib::Client("127.0.0.1", server.Port()).Get("/metrics");
    ASSERT_TRUE(metrics);
    EXPECT_EQ(WithoutProcessFigures(metrics->body), WithoutProcessFigures(RenderExposition({})));
}

TEST_F(MetricsServerTest, CannotListenIsAClearMessage) {
    MetricsServer first(store_.Source());
    ASSERT_EQ(first.Start("127.0.0.1", 0), "");
    const std::string port = std::to_string(first.Port());

    MetricsServer second(store_.Source());
    EXPECT_EQ(second.Start("127.0.0.1", first.Port()), "cannot listen on 127.0.0.1:" + port + ": Address already in use");
    MetricsServer elsewhere(store_.Source());
    EXPECT_EQ(elsewhere.Start("192.0.2.1", first.Port()),
              "cannot listen on 192.0.2.1:" + port + ": Cannot assign requested address");
    // The first server is unharmed.
    EXPECT_TRUE(httplib::Client("127.0.0.1", first.Port()).Get("/metrics"));
}

TEST_F(MetricsServerTest, StopEndsWaitingConnectionsAtOnce) {
    ServerLimits limits;
    limits.requestTime = 600s;  // only Stop() can end the silent connection
    MetricsServer server(store_.Source(), limits);
    ASSERT_EQ(server.Start("127.0.0.1", 0), "");
    UniqueFd silent(Connect(server.Port()));
    ASSERT_GE(silent.Get(), 0);
    EXPECT_TRUE(httplib::Client("127.0.0.1", server.Port()).Get("/metrics"));  // the silent one is being served
    server.Stop();
    EXPECT_TRUE(ReadUntilClosed(silent.Get(), Clock::now() + 10s));
}

// Hostile clients, run on a thread of their own while the main thread's event loop ticks a
// timer that publishes a new snapshot each time, as the collector's reads do.
class HostileClientsTest : public MetricsServerTest {
protected:
    static constexpr int kWorkers = 2;
    static constexpr int kWaiting = 4;

    HostileClientsTest() {
        limits_.workers = kWorkers;
        limits_.waiting = kWaiting;
        limits_.requestBytes = 4096;
        limits_.requestTime = 1s;
        limits_.answerTime = 1s;
    }

    // Runs attack on its own thread; returns the ticks of the main thread's timer meanwhile.
    int TicksDuring(const std::function<void()>& attack) {
        QEventLoop loop;
        int ticks = 0;
        QTimer reads;
        QObject::connect(&reads, &QTimer::timeout, &loop, [&] { store_.Publish(OneUnit(static_cast<float>(++ticks))); });
        reads.start(5);
        bool timedOut = false;
        QTimer::singleShot(120s, &loop, [&] {
            timedOut = true;
            loop.quit();
        });
        std::thread attacker([&] {
            attack();
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        loop.exec();
        attacker.join();
        EXPECT_FALSE(timedOut) << "the attack did not end";
        return ticks;
    }

    // The latest snapshot's value comes back in a scrape: the server is whole again. Clients
    // just gone may still hold the line for a moment, and are answered 503 meanwhile.
    void ExpectScrapeOfLatest(int port) {
        httplib::Client client("127.0.0.1", port);
        auto metrics = client.Get("/metrics");
        for (const auto deadline = Clock::now() + 30s; metrics && metrics->status == 503 && Clock::now() < deadline;)
            metrics = client.Get("/metrics");
        ASSERT_TRUE(metrics) << httplib::to_string(metrics.error());
        EXPECT_EQ(WithoutProcessFigures(metrics->body), WithoutProcessFigures(RenderExposition(*store_.Source()())));
    }

    ServerLimits limits_;
};

// A client that connects and says nothing holds a worker for the request time, no longer.
TEST_F(HostileClientsTest, SilentConnectionsAreClosedAfterTheirRequestTime) {
    MetricsServer server(store_.Source(), limits_);
    ASSERT_EQ(server.Start("127.0.0.1", 0), "");
    std::deque<UniqueFd> silent;  // UniqueFd does not move
    bool allClosed = true;
    const int ticks = TicksDuring([&] {
        for (int i = 0; i < kWorkers + kWaiting; ++i) silent.emplace_back(Connect(server.Port()));
        for (const UniqueFd& fd : silent) allClosed = allClosed && ReadUntilClosed(fd.Get(), Clock::now() + 60s);
    });
    EXPECT_TRUE(allClosed);
    EXPECT_GE(ticks, 3) << "the main thread went on ticking";
    ExpectScrapeOfLatest(server.Port());
}

// Hundreds of connections at once: the workers and the waiting line hold a few, every other
// one is turned away at once with a 503, so the server's descriptors and threads stay bounded.
TEST_F(HostileClientsTest, ManyConnectionsAreTurnedAway) {
    limits_.requestTime = 600s;  // the first connections hold the line throughout
    MetricsServer server(store_.Source(), limits_);
    ASSERT_EQ(server.Start("127.0.0.1", 0), "");
    ExpectScrapeOfLatest(server.Port());  // its threads are all there now
    constexpr int kConnections = 300;
    constexpr int kHeld = kWorkers + kWaiting;

    std::deque<UniqueFd> clients;
    std::size_t descriptorsBefore = 0;
    std::size_t threadsBefore = 0;
    std::size_t descriptorsAfter = 0;
    std::size_t threadsAfter = 0;
    int turnedAway = 0;
    int answered503 = 0;
    TicksDuring([&] {
        descriptorsBefore = OpenDescriptors();
        threadsBefore = Threads();
        for (int i = 0; i < kConnections; ++i) clients.emplace_back(Connect(server.Port()));
        // Every connection beyond those held ends soon; wait for that, within a bound.
        std::vector<bool> ended(clients.size(), false);
        const auto deadline = Clock::now() + 60s;
        while (turnedAway < kConnections - kHeld && Clock::now() < deadline) {
            std::vector<pollfd> open;
            for (std::size_t i = 0; i < clients.size(); ++i)
                if (!ended[i]) open.push_back({clients[i].Get(), POLLIN, 0});
            if (poll(open.data(), open.size(), 1000) <= 0) continue;
            for (std::size_t i = 0, o = 0; i < clients.size(); ++i) {
                if (ended[i]) continue;
                if (open[o++].revents == 0) continue;
                std::string answer;
                ended[i] = ReadUntilClosed(clients[i].Get(), Clock::now() + 10s, &answer);
                if (!ended[i]) continue;
                ++turnedAway;
                if (answer.starts_with("HTTP/1.1 503 ")) ++answered503;
            }
        }
        descriptorsAfter = OpenDescriptors();
        threadsAfter = Threads();
    });

    EXPECT_GE(turnedAway, kConnections - kHeld);
    EXPECT_GE(answered503, (kConnections - kHeld) / 2) << "most clients read why they were turned away";
    // Our own ends of all connections, and the server's ends of the held ones only.
    EXPECT_LE(descriptorsAfter, descriptorsBefore + kConnections + kHeld);
    EXPECT_LE(threadsAfter, threadsBefore);
    clients.clear();  // the held connections end, and the workers are free again
    ExpectScrapeOfLatest(server.Port());
}

struct FloodCase {
    const char* what;
    std::string start;   // sent once
    std::string repeat;  // then sent again and again
};

void PrintTo(const FloodCase& c, std::ostream* os) { *os << c.what; }

class EndlessRequestTest : public HostileClientsTest, public ::testing::WithParamInterface<FloodCase> {};

// The server closes the connection once the request has taken its bytes: the client can send
// no more than that and the socket buffers between them.
TEST_P(EndlessRequestTest, IsCutOff) {
    MetricsServer server(store_.Source(), limits_);
    ASSERT_EQ(server.Start("127.0.0.1", 0), "");
    constexpr std::size_t kMuchMore = 256u << 20;
    std::size_t sent = 0;
    bool cutOff = false;
    TicksDuring([&] {
        UniqueFd flood(Connect(server.Port()));
        if (flood.Get() < 0) return;
        std::string chunk = GetParam().start;
        while (sent < kMuchMore) {
            const ssize_t n = send(flood.Get(), chunk.data(), chunk.size(), MSG_NOSIGNAL);
            if (n < 0) {
                cutOff = true;
                break;
            }
            sent += static_cast<std::size_t>(n);
            chunk = GetParam().repeat;
        }
    });
    EXPECT_TRUE(cutOff) << sent << " bytes sent without the server closing";
    EXPECT_LT(sent, kMuchMore);
    std::printf("%s: cut off after %zu bytes\n", GetParam().what, sent);
    ExpectScrapeOfLatest(server.Port());
}

INSTANTIATE_TEST_SUITE_P(
    Floods, EndlessRequestTest,
    ::testing::Values(FloodCase{"endless header lines", "GET /metrics HTTP/1.1\r\nHost: x\r\n",
                                std::string("X-Padding: ") + std::string(100, 'a') + "\r\n"},
                      FloodCase{"one endless header line", "GET /metrics HTTP/1.1\r\nX-Padding: ", std::string(4096, 'a')},
                      FloodCase{"endless request line", "GET /", std::string(4096, 'a')},
                      FloodCase{"endless body", "POST /metrics HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n",
                                "1000\r\n" + std::string(4096, 'a') + "\r\n"}));

}  // namespace
}  // namespace kx70
