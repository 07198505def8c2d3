// The metrics server on loopback: what it serves and how (methods, gzip, Range), where it
// listens and a clear message when it cannot, a restart on the same port at once, and the
// bounds on what clients can make it hold. Hostile clients against the whole program are in
// Kx70dEndpointTest.cpp.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "collector/metrics/MetricsExposition.h"
#include "collector/metrics/OpenMetrics.h"
#include "collector/metrics/StatusPage.h"
#include "collector/web/MetricsServer.h"
#include "platform/UniqueFd.h"
#include "support/ExpositionGrammar.h"
#include "support/HttpFetch.h"

namespace kx70 {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::Fetch;
using test::FetchOptions;
using test::WithoutProcessFigures;

CollectorSnapshot Units(int count, float value) {
    CollectorSnapshot snapshot;
    snapshot.takenUnixMs = 1765797248000;
    for (int i = 0; i < count; ++i) {
        UnitSnapshot unit;
        unit.name = "unit" + std::to_string(i);
        unit.address = "127.0.0.70";
        unit.up = true;
        unit.lastGoodReadUnixMs = 1765797248000;
        unit.sensors = {{1, "Room", value, "deg"},     {2, "Cellar", value, "deg"}, {3, "Outside", value, "deg"},
                        {4, "Attic", value, "deg"},    {5, "Garage", value, "deg"}, {6, "Loft", value, "deg"},
                        {7, "Humidity", value, "%"}};
        unit.reads[0] = 1;
        snapshot.units.push_back(unit);
    }
    return snapshot;
}

CollectorSnapshot OneUnit(float value) {
    CollectorSnapshot snapshot = Units(1, value);
    snapshot.units[0].name = "hall";
    snapshot.units[0].sensors.resize(1);
    return snapshot;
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

FetchOptions Method(std::string method) {
    FetchOptions options;
    options.method = std::move(method);
    return options;
}

FetchOptions Headers(std::vector<std::string> headers) {
    FetchOptions options;
    options.headers = std::move(headers);
    return options;
}

std::string Url(const MetricsServer& server, const std::string& path, const std::string& host = "127.0.0.1") {
    return "http://" + host + ":" + std::to_string(server.Port()) + path;
}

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
        char chunk[65536];
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return true;  // end or reset
        if (received) received->append(chunk, static_cast<std::size_t>(n));
    }
}

bool HasIpv6Loopback() {
    UniqueFd fd(socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    return fd.Get() >= 0 && bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

class MetricsServerTest : public ::testing::Test {
protected:
    void SetUp() override { store_.Publish(OneUnit(21.5f)); }

    SnapshotStore store_;
};

TEST_F(MetricsServerTest, ServesMetricsAndStatusPage) {
    MetricsServer server(store_.Source());
    ASSERT_EQ(server.Start("127.0.0.1", 0), "");

    auto metrics = Fetch(Url(server, "/metrics"));
    ASSERT_EQ(metrics.error, "");
    EXPECT_EQ(metrics.status, 200);
    EXPECT_EQ(metrics.Header("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    EXPECT_EQ(metrics.Header("Vary"), "Accept-Encoding");
    EXPECT_EQ(metrics.Header("Content-Encoding"), "");
    EXPECT_EQ(WithoutProcessFigures(metrics.body), WithoutProcessFigures(RenderExposition(OneUnit(21.5f))));

    store_.Publish(OneUnit(-4.0f));
    metrics = Fetch(Url(server, "/metrics"));
    EXPECT_NE(metrics.body.find("kx70_temperature_celsius{unit=\"hall\",slot=\"1\",sensor=\"Room\"} -4\n"),
              std::string::npos);

    const auto page = Fetch(Url(server, "/"));
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.Header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(page.body, RenderStatusPage(OneUnit(-4.0f)));

    EXPECT_EQ(Fetch(Url(server, "/temper.xml")).status, 404);
    EXPECT_EQ(Fetch(Url(server, "/metrics/")).status, 404);
}

// /-/healthy whenever the server answers; /-/ready only once the collector has handed out a
// snapshot, as Prometheus's own endpoints say.
TEST_F(MetricsServerTest, HealthyAtOnceAndReadyOnceASnapshotIsOut) {
    std::shared_ptr<const CollectorSnapshot> published;
    std::mutex publishedMutex;
    MetricsServer server([&] {
        const std::lock_guard lock(publishedMutex);
        return published;
    });
    ASSERT_EQ(server.Start("127.0.0.1", 0), "");
    EXPECT_EQ(Fetch(Url(server, "/-/healthy")).status, 200);
    const auto notReady = Fetch(Url(server, "/-/ready"));
    EXPECT_EQ(notReady.status, 503);
    EXPECT_EQ(notReady.body, "kx70d is not ready: no snapshot of the units yet\n");
    {
        const std::lock_guard lock(publishedMutex);
        published = std::make_shared<const CollectorSnapshot>();
    }
    const auto ready = Fetch(Url(server, "/-/ready"));
    EXPECT_EQ(ready.status, 200);
    EXPECT_EQ(ready.body, "kx70d is ready\n");
    EXPECT_EQ(Fetch(Url(server, "/-/healthy")).body, "kx70d is healthy\n");
    EXPECT_EQ(Fetch(Url(server, "/-/")).status, 404);
}

// The metrics where --web.telemetry-path puts them, and nowhere else.
TEST_F(MetricsServerTest, ServesTheMetricsAtTheirPath) {
    MetricsServer server(store_.Source());
    server.ServeMetricsAt("/kx70/metrics");
    ASSERT_EQ(server.Start("127.0.0.1", 0), "");
    const auto moved = Fetch(Url(server, "/kx70/metrics"));
    EXPECT_EQ(moved.status, 200);
    EXPECT_EQ(WithoutProcessFigures(moved.body), WithoutProcessFigures(RenderExposition(OneUnit(21.5f))));
    EXPECT_EQ(Fetch(Url(server, "/metrics")).status, 404);
    for (const char* page : {"/", "/status"}) {
        const auto status = Fetch(Url(server, page));
        EXPECT_EQ(status.status, 200);
        EXPECT_NE(status.body.find("<a href=\"/kx70/metrics\">/kx70/metrics</a>"), std::string::npos) << status.body;
        EXPECT_EQ(status.body.find("\"/metrics\""), std::string::npos) << status.body;
    }
}

// A scrape that asks for OpenMetrics gets it, and one that does not the 0.0.4 text.
TEST_F(MetricsServerTest, ServesOpenMetricsWhenAskedFor) {
    MetricsServer server(store_.Source());
    ASSERT_EQ(server.Start("127.0.0.1", 0), "");
    FetchOptions asked;
    asked.headers = {"Accept: application/openmetrics-text;version=1.0.0,text/plain;version=0.0.4;q=0.5"};
    const auto open = Fetch(Url(server, "/metrics"), asked);
    EXPECT_EQ(open.status, 200);
    EXPECT_NE(open.head.find("Content-Type: application/openmetrics-text; version=1.0.0; charset=utf-8\r\n"),
              std::string::npos)
        << open.head;
    EXPECT_NE(open.head.find("Vary: Accept\r\n"), std::string::npos) << open.head;
    EXPECT_EQ(WithoutProcessFigures(open.body),
              WithoutProcessFigures(OpenMetricsText(RenderExposition(OneUnit(21.5f)))));
    const auto plain = Fetch(Url(server, "/metrics"));
    EXPECT_NE(plain.head.find("Content-Type: text/plain; version=0.0.4; charset=utf-8\r\n"), std::string::npos)
        << plain.head;
    EXPECT_EQ(plain.body.find("# EOF"), std::string::npos);
}

// A route whose body is made piece by piece: it arrives whole and in order, chunked.
TEST_F(MetricsServerTest, ARouteMayAnswerInPieces) {
    MetricsServer server(store_.Source());
    std::atomic<int> made{0};
    server.AddRoute("/pieces", [&](const RouteRequest&) {
        RouteAnswer answer;
        answer.contentType = "text/csv; charset=utf-8";
        answer.pieces = [&, piece = 0](std::string& out) mutable {
            out.append(std::string(40000, static_cast<char>('a' + piece)));
            ++made;
            return ++piece < 5;
        };
        return answer;
    });
    ASSERT_EQ(server.Start("127.0.0.1", 0), "");
    const auto answer = Fetch(Url(server, "/pieces"));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.Header("Transfer-Encoding"), "chunked");
    EXPECT_EQ(answer.Header("Content-Type"), "text/csv; charset=utf-8");
    std::string expected;
    for (char c = 'a'; c < 'f'; ++c) expected += std::string(40000, c);
    EXPECT_EQ(answer.body, expected);
    EXPECT_EQ(made, 5);
    EXPECT_EQ(Fetch(Url(server, "/metrics")).status, 200) << "the built-in routes stay";
}

// The requests a deferred route has been handed, with where each one's answer goes.
class DeferredRequests {
public:
    DeferredRoute Route() {
        return [this](const RouteRequest& request, AnswerLater answer) {
            const std::lock_guard lock(mutex_);
            targets_.emplace_back(request.parameter("target").value_or("none"));
            answers_.push_back(std::move(answer));
            arrived_.notify_all();
        };
    }
    // Waits, with a bound, until count requests have been handed over.
    bool WaitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, 10s, [&] { return answers_.size() >= count; });
    }
    AnswerLater Answer(std::size_t i) {
        const std::lock_guard lock(mutex_);
        return answers_.at(i);
    }
    std::string Target(std::size_t i) {
        const std::lock_guard lock(mutex_);
        return targets_.at(i);
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::string> targets_;
    std::vector<AnswerLater> answers_;
};

// A route may answer later, from another thread, while the server's threads serve on; a
// request still waiting when the server stops is answered 503 in its place.
TEST_F(MetricsServerTest, ADeferredRouteAnswersFromAnyThreadAndAStopAnswersTheOnesWaiting) {
    ServerLimits limits;
    limits.threads = 1;  // one thread: a waiting request must not hold it
    MetricsServer server(store_.Source(), limits);
    DeferredRequests later;
    server.AddDeferredRoute("/later", later.Route());
    ASSERT_EQ(server.Start("127.0.0.1", 0), "");

    test::FetchResult answered;
    std::thread client([&] { answered = Fetch(Url(server, "/later?target=first"), Headers({"Accept-Encoding: gzip"})); });
    ASSERT_TRUE(later.WaitFor(1));
    EXPECT_EQ(later.Target(0), "first");
    EXPECT_EQ(Fetch(Url(server, "/-/healthy")).status, 200) << "served while the other waits";
    std::thread([answer = later.Answer(0)] {
        RouteAnswer given;
        given.status = 202;
        given.contentType = "text/plain; charset=utf-8";
        given.body = "answered later\n";
        answer(std::move(given));
        answer(RouteAnswer{});  // a second answer is dropped
    }).join();
    client.join();
    EXPECT_EQ(answered.status, 202);
    EXPECT_EQ(answered.Header("Content-Encoding"), "gzip");
    EXPECT_EQ(test::Gunzip(answered.body), "answered later\n");

    test::FetchResult stopped;
    std::thread waiting([&] { stopped = Fetch(Url(server, "/later?target=second")); });
    ASSERT_TRUE(later.WaitFor(2));
    server.Stop();
    waiting.join();
    EXPECT_EQ(stopped.status, 503);
    EXPECT_EQ(stopped.body, "kx70d is stopping\n");
}

TEST_F(MetricsServerTest, BeforeTheFirstSnapshotServesNoUnits) {
    MetricsServer server([] { return std::shared_ptr<const CollectorSnapshot>(); });
    ASSERT_EQ(server.Start("127.0.0.1", 0), "");
    EXPECT_EQ(WithoutProcessFigures(Fetch(Url(server, "/metrics")).body), WithoutProcessFigures(RenderExposition({})));
}

// Requests as clients send them: the answer's status, headers and whether the page came.
struct RequestCase {
    std::string name;
    FetchOptions options;
    long status;
    std::string allow;  // the Allow header expected
    bool page;          // the whole page as its body
};

void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

class RequestTest : public MetricsServerTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(RequestTest, IsAnswered) {
    MetricsServer server(store_.Source());
    ASSERT_EQ(server.Start("127.0.0.1", 0), "");
    const RequestCase& c = GetParam();
    // Rendered before the request, as the server renders its page: before its answer is counted.
    const std::string page = RenderExposition(OneUnit(21.5f));
    const auto answer = Fetch(Url(server, "/metrics"), c.options);
    EXPECT_EQ(answer.status, c.status) << answer.error;
    EXPECT_EQ(answer.Header("Allow"), c.allow);
    if (c.page) {
        EXPECT_EQ(WithoutProcessFigures(answer.body), WithoutProcessFigures(page));
    }
    if (c.options.method == "HEAD") {
        EXPECT_EQ(answer.body, "");
        // The process's figures may differ in length from one rendering to the next.
        const long length = std::stol("0" + answer.Header("Content-Length"));
        EXPECT_GT(length, static_cast<long>(page.size()) - 64);
        EXPECT_LT(length, static_cast<long>(page.size()) + 64);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Methods, RequestTest,
    ::testing::Values(RequestCase{"head", Method("HEAD"), 200, "", false},
                      RequestCase{"post", Method("POST"), 405, "GET, HEAD", false},
                      RequestCase{"put", Method("PUT"), 405, "GET, HEAD", false},
                      RequestCase{"delete", Method("DELETE"), 405, "GET, HEAD", false},
                      RequestCase{"options", Method("OPTIONS"), 405, "GET, HEAD", false},
                      // Range is ignored: the whole page, never a part or many copies of it
                      RequestCase{"range", Headers({"Range: bytes=0-9"}), 200, "", true},
                      RequestCase{"ranges", Headers({"Range: bytes=0-,0-,0-,0-,0-,5-7"}), 200, "", true},
                      RequestCase{"if_range", Headers({"Range: bytes=3-", "If-Range: x"}), 200, "", true}),
    [](const auto& info) { return info.param.name; });

// gzip as the request allows it; unzipped, the page of the same snapshot byte for byte.
// The credentials reach the check with every byte they were sent with: a password that
// begins with the right one and goes on after a NUL is not the right one.
TEST_F(MetricsServerTest, CredentialsAreCheckedOnTheirFullBytes) {
    using namespace std::string_literals;
    MetricsServer server(store_.Source());
    std::vector<std::string> seen;
    std::mutex seenMutex;
    server.SetBasicAuth([&](const std::string&, std::string_view user, std::string_view password,
                            CredentialsVerdict verdict) {
        {
            const std::lock_guard lock(seenMutex);
            seen.push_back(std::string(user) + ":" + std::string(password));
        }
        // Given later from another thread, as bcrypt's verdicts are.
        std::thread([verdict, allowed = user == "prometheus" && password == "pass"] { verdict(allowed); }).detach();
    });
    ASSERT_EQ(server.Start("127.0.0.1", 0), "");
    // base64 of "prometheus:pass", then of "prometheus:pass\0anything".
    for (const auto& [credentials, status] : {std::pair{"cHJvbWV0aGV1czpwYXNz", "HTTP/1.1 200 OK"},
                                              std::pair{"cHJvbWV0aGV1czpwYXNzAGFueXRoaW5n", "HTTP/1.1 401 Unauthorized"}}) {
        UniqueFd client(Connect(server.Port()));
        const std::string request = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic "s +
                                    credentials + "\r\nConnection: close\r\n\r\n";
        ASSERT_EQ(send(client.Get(), request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
        std::string answer;
        ReadUntilClosed(client.Get(), Clock::now() + 10s, &answer);
        EXPECT_EQ(answer.substr(0, answer.find("\r\n")), status) << credentials;
    }
    const std::lock_guard lock(seenMutex);
    EXPECT_EQ(seen, (std::vector<std::string>{"prometheus:pass", "prometheus:pass\0anything"s}));
}

TEST_F(MetricsServerTest, GzipsWhenAcceptedAndThePageIsTheSame) {
    store_.Publish(Units(100, 12.25f));
    MetricsServer server(store_.Source());
    ASSERT_EQ(server.Start("127.0.0.1", 0), "");
    for (const std::string path : {"/metrics", "/"}) {
        const auto plain = Fetch(Url(server, path));
        const auto zipped = Fetch(Url(server, path), Headers({"Accept-Encoding: gzip"}));
        ASSERT_EQ(zipped.status, 200);
        EXPECT_EQ(zipped.Header("Content-Encoding"), "gzip");
        EXPECT_EQ(zipped.Header("Vary"), "Accept-Encoding");
        EXPECT_EQ(zipped.Header("Content-Type"), plain.Header("Content-Type"));
        EXPECT_LT(zipped.body.size() * 5, plain.body.size());
        EXPECT_EQ(WithoutProcessFigures(test::Gunzip(zipped.body)), WithoutProcessFigures(plain.body)) << path;
        // Weights are read, not just the word.
        const auto refused = Fetch(Url(server, path), Headers({"Accept-Encoding: gzip;q=0, identity"}));
        EXPECT_EQ(refused.Header("Content-Encoding"), "");
        EXPECT_EQ(WithoutProcessFigures(refused.body), WithoutProcessFigures(plain.body));
    }
}

TEST_F(MetricsServerTest, CannotListenIsAClearMessage) {
    MetricsServer first(store_.Source());
    ASSERT_EQ(first.Start("127.0.0.1", 0), "");
    const std::string port = std::to_string(first.Port());

    MetricsServer second(store_.Source());
    EXPECT_EQ(second.Start("127.0.0.1", first.Port()), "cannot listen on 127.0.0.1:" + port + ": Address already in use");
    MetricsServer everywhere(store_.Source());
    EXPECT_EQ(everywhere.Start("", first.Port()), "cannot listen on :" + port + ": Address already in use");
    MetricsServer elsewhere(store_.Source());
    EXPECT_EQ(elsewhere.Start("192.0.2.1", first.Port()),
              "cannot listen on 192.0.2.1:" + port + ": Cannot assign requested address");
    // The first server is unharmed.
    EXPECT_EQ(Fetch(Url(first, "/metrics")).status, 200);
}

// Stopped after serving (its end of the connection waits out TIME_WAIT), the port is
// taken again at once by the next server.
TEST_F(MetricsServerTest, ListensAgainAtOnceAfterStopping) {
    auto server = std::make_unique<MetricsServer>(store_.Source());
    ASSERT_EQ(server->Start("127.0.0.1", 0), "");
    const int port = server->Port();
    UniqueFd keptOpen(Connect(port));  // a client that has not gone when the server stops
    ASSERT_EQ(Fetch(Url(*server, "/metrics"), Headers({"Connection: close"})).status, 200);
    server.reset();

    MetricsServer again(store_.Source());
    ASSERT_EQ(again.Start("127.0.0.1", port), "");
    EXPECT_EQ(Fetch(Url(again, "/metrics")).status, 200);
}

// An empty host, "::" and "[::]" listen on every interface: IPv4 and IPv6 on one socket.
TEST_F(MetricsServerTest, EveryInterfaceMeansIpv4AndIpv6) {
    for (const std::string host : {"", "::", "[::]"}) {
        MetricsServer server(store_.Source());
        ASSERT_EQ(server.Start(host, 0), "") << host;
        EXPECT_EQ(Fetch(Url(server, "/metrics", "127.0.0.1")).status, 200) << host;
        EXPECT_EQ(Fetch(Url(server, "/metrics", "127.0.0.2")).status, 200) << host;
        if (HasIpv6Loopback()) {
            EXPECT_EQ(Fetch(Url(server, "/metrics", "[::1]")).status, 200) << host;
        }
    }
}

TEST_F(MetricsServerTest, StopEndsWaitingConnectionsAtOnce) {
    ServerLimits limits;
    limits.idleTime = 600s;  // only Stop() can end the silent connection
    MetricsServer server(store_.Source(), limits);
    ASSERT_EQ(server.Start("127.0.0.1", 0), "");
    UniqueFd silent(Connect(server.Port()));
    ASSERT_GE(silent.Get(), 0);
    EXPECT_EQ(Fetch(Url(server, "/metrics")).status, 200);  // served beside the silent one
    server.Stop();
    EXPECT_TRUE(ReadUntilClosed(silent.Get(), Clock::now() + 10s));
}

// A client that asks for a large page and does not take it holds that page, no more: the
// next page that would go beyond the bound for pages not yet taken is answered 503 at
// once, and pages are served again once the first client has taken its page.
TEST_F(MetricsServerTest, PagesNotYetTakenAreBounded) {
    store_.Publish(Units(6000, 1.5f));  // a page of about 13 MB, more than loopback's socket buffers take
    const std::size_t pageSize = RenderExposition(*store_.Source()()).size();
    ServerLimits limits;
    limits.idleTime = 600s;
    limits.pendingAnswerBytes = pageSize + pageSize / 2;
    MetricsServer server(store_.Source(), limits);
    ASSERT_EQ(server.Start("127.0.0.1", 0), "");

    const int small = 4096;
    UniqueFd slow(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    setsockopt(slow.Get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(server.Port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(slow.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const std::string request = "GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(send(slow.Get(), request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    pollfd started{slow.Get(), POLLIN, 0};
    ASSERT_EQ(poll(&started, 1, 10000), 1) << "the first page did not start";

    const auto refused = Fetch(Url(server, "/metrics"));
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.Header("Retry-After"), "1");
    EXPECT_EQ(Fetch(Url(server, "/")).status, 200) << "a small page still fits";

    std::string taken;
    ASSERT_TRUE(ReadUntilClosed(slow.Get(), Clock::now() + 60s, &taken));
    EXPECT_GT(taken.size(), pageSize);
    // The page is let go once sent; the next scrape fits again.
    auto again = Fetch(Url(server, "/metrics"));
    for (const auto deadline = Clock::now() + 10s; again.status == 503 && Clock::now() < deadline;)
        again = Fetch(Url(server, "/metrics"));
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(WithoutProcessFigures(again.body).size(), WithoutProcessFigures(RenderExposition(*store_.Source()())).size());
}

// Requests that never end: the server answers once the request has taken the connection's
// memory (or at once, for a body it will not read) and closes, so the client can send no
// more than that and the socket buffers between them.
struct FloodCase {
    const char* what;
    std::string start;   // sent once
    std::string repeat;  // then sent again and again
    const char* answer;  // the status line it gets
};

void PrintTo(const FloodCase& c, std::ostream* os) { *os << c.what; }

class EndlessRequestTest : public MetricsServerTest, public ::testing::WithParamInterface<FloodCase> {};

TEST_P(EndlessRequestTest, IsAnsweredAndCutOff) {
    MetricsServer server(store_.Source());
    ASSERT_EQ(server.Start("127.0.0.1", 0), "");
    constexpr std::size_t kMuchMore = 256u << 20;
    UniqueFd flood(Connect(server.Port()));
    ASSERT_GE(flood.Get(), 0);
    std::size_t sent = 0;
    std::string chunk = GetParam().start;
    while (sent < kMuchMore) {
        const ssize_t n = send(flood.Get(), chunk.data(), chunk.size(), MSG_NOSIGNAL);
        if (n < 0) break;
        sent += static_cast<std::size_t>(n);
        chunk = GetParam().repeat;
    }
    EXPECT_LT(sent, kMuchMore) << "the server never closed";
    std::string answer;
    ReadUntilClosed(flood.Get(), Clock::now() + 10s, &answer);
    // The answer may be lost to the reset that the unread request causes; when it comes, it
    // is the right one.
    if (!answer.empty()) {
        EXPECT_TRUE(answer.starts_with(GetParam().answer)) << answer.substr(0, 80);
    }
    std::printf("%s: cut off after %zu bytes, %s\n", GetParam().what, sent, answer.empty() ? "reset" : "answered");
    EXPECT_EQ(Fetch(Url(server, "/metrics")).status, 200);
}

INSTANTIATE_TEST_SUITE_P(
    Floods, EndlessRequestTest,
    ::testing::Values(
        FloodCase{"endless header lines", "GET /metrics HTTP/1.1\r\nHost: x\r\n",
                  std::string("X-Padding: ") + std::string(100, 'a') + "\r\n", "HTTP/1.1 431 "},
        FloodCase{"one endless header line", "GET /metrics HTTP/1.1\r\nX-Padding: ", std::string(4096, 'a'),
                  "HTTP/1.1 431 "},
        FloodCase{"endless request line", "GET /", std::string(4096, 'a'), "HTTP/1.1 414 "},
        FloodCase{"endless body", "POST /metrics HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n",
                  "1000\r\n" + std::string(4096, 'a') + "\r\n", "HTTP/1.1 405 "}));

}  // namespace
}  // namespace kx70
