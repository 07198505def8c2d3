// kx70d's endpoint through the real program: a table of hostile clients, and a restart on
// the same address. Each hostile row plays its client from 127.0.0.2 while kx70d reads 50
// units, and checks what the client gets, that a scrape from 127.0.0.1 is served while the
// client is at it, that kx70d's peak memory grew by no more than 32 MiB, and that the reads
// kept their schedule. The rows marked TLS run against kx70d serving TLS (a web configuration
// file and a certificate made by openssl), and scrape over https.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "collector/Kx70dProcess.h"
#include "collector/ProcessMemory.h"
#include "collector/RawConnection.h"
#include "platform/UniqueFd.h"
#include "support/EndpointCredentials.h"
#include "support/HttpFetch.h"
#include "support/ScriptedHttpServer.h"
#include "support/TemporaryFolder.h"

namespace {

using namespace kx70::test;
using kx70::UniqueFd;

constexpr const char* kAttacker = "127.0.0.2";
constexpr long kPeakGrowthBoundKiB = 32 * 1024;
// What the endpoint allows one source address at once (ServerLimits), and the seconds
// after which it closes a connection that sends and takes nothing.
constexpr int kConnectionsPerAddress = 96;
constexpr auto kIdleTime = 5s;

// A connection to 127.0.0.1:port from the source address, or -1.
int ConnectFrom(const char* source, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    remote.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool SendAll(int fd, const std::string& bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t count = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count <= 0) return false;
        sent += static_cast<std::size_t>(count);
    }
    return true;
}

// True when the peer has closed the connection (or reset it) by the deadline.
bool ClosedBy(int fd, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(std::max<long long>(left, 0))) <= 0) return false;
        char buffer[65536];
        if (::recv(fd, buffer, sizeof buffer, 0) <= 0) return true;
    }
}

std::string StatusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

// The processor time the process has used, user and system.
double CpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));  // after the name, which may hold spaces
    std::string field;
    for (int i = 3; i < 14; ++i) fields >> field;  // state .. cmajflt
    long user = 0, system = 0;
    fields >> user >> system;
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The scrape from another address while the attack holds: served in full.
void ExpectScrapeServed(Kx70dRun& run) {
    const std::optional<Scrape> scrape = run.ScrapeNow();
    ASSERT_TRUE(scrape) << "no scrape while the client was at it";
    EXPECT_EQ(scrape->up.size(), run.Good().size());
}

// The web configuration file that has kx70d serve TLS with the certificate, written in folder:
// the arguments that name it.
std::vector<std::string> ServingTls(const CertificateFiles& certificate, const std::string& folder) {
    const std::string file = folder + "/web.yml";
    std::ofstream(file) << "tls_server_config:\n  cert_file: " << certificate.cert
                        << "\n  key_file: " << certificate.key << "\n";
    return {"--web.config.file", file};
}

struct AttackCase {
    std::string name;
    // Plays the client, scrapes meanwhile (ExpectScrapeServed) and checks what the client
    // got; returns that in a few words for the test's record.
    std::function<std::string(Kx70dRun&)> play;
    bool tls = false;  // kx70d serves TLS, and the scrapes are https
};

void PrintTo(const AttackCase& c, std::ostream* os) { *os << c.name; }

class Kx70dHostileClients : public ::testing::TestWithParam<AttackCase> {};

TEST_P(Kx70dHostileClients, AreAnsweredOrClosedWhileScrapesGoOnAndMemoryStaysBounded) {
    // Under AddressSanitizer freed memory waits in its quarantine (256 MiB by default) and
    // counts in the peak: kx70d gets a small one, so that the bound is kx70d's own.
    if (const char* asan = std::getenv("ASAN_OPTIONS"); asan != nullptr)
        if (const std::string options(asan); options.find("quarantine_size_mb") == std::string::npos)
            ::setenv("ASAN_OPTIONS", (options + ":quarantine_size_mb=4").c_str(), 1);
    TemporaryFolder folder;
    std::optional<CertificateFiles> certificate;
    if (GetParam().tls) certificate = MakeCertificate(folder.Path(), "kx70d");
    Kx70dRun run(50, 0, std::nullopt,
                 certificate ? ServingTls(*certificate, folder.Path()) : std::vector<std::string>{});
    if (certificate) run.Program().ScrapeOverHttps(certificate->cert);
    const std::optional<Scrape> before = run.WaitForGoodReads(1, 20s);
    ASSERT_TRUE(before) << run.Process().Err();
    const long peakBefore = PeakKiB(run.Process().Pid());

    const std::string answer = GetParam().play(run);

    const long peakAfter = PeakKiB(run.Process().Pid());
    EXPECT_LE(peakAfter - peakBefore, kPeakGrowthBoundKiB) << "VmHWM " << peakBefore << " → " << peakAfter << " KiB";
    const std::optional<Scrape> after = run.ScrapeUntil([](const Scrape&) { return true; }, 20s);
    ASSERT_TRUE(after) << "no scrape served once the client was gone";
    ExpectScheduleKept(run, *before, *after);
    ExpectStopsCleanly(run);
    ::testing::Test::RecordProperty("answer", answer);
    ::testing::Test::RecordProperty("peak_growth_kib", static_cast<int>(peakAfter - peakBefore));
}

// Four requests at once, each asking for the page 2,000 times over: each gets the page
// once, 200.
std::string ThousandsOfRanges(Kx70dRun& run) {
    std::string ranges = "bytes=0-";
    for (int i = 1; i < 2000; ++i) ranges += ",0-";
    const std::string request =
        "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: " + ranges + "\r\nConnection: close\r\n\r\n";
    std::deque<UniqueFd> clients;
    for (int i = 0; i < 4; ++i) {
        clients.emplace_back(ConnectFrom(kAttacker, run.MetricsPort()));
        EXPECT_TRUE(SendAll(clients.back().Get(), request));
    }
    ExpectScrapeServed(run);
    for (const UniqueFd& client : clients) {
        const std::string answer = ReadToEnd(client.Get(), Clock::now() + 10s);
        EXPECT_EQ(StatusLine(answer), "HTTP/1.1 200 OK");
        const std::size_t bodyAt = answer.find("\r\n\r\n") + 4;
        EXPECT_NE(answer.find("Content-Length: " + std::to_string(answer.size() - bodyAt) + "\r\n"), std::string::npos);
        EXPECT_TRUE(answer.compare(bodyAt, 7, "# HELP ") == 0);
        EXPECT_EQ(answer.find("multipart"), std::string::npos);
    }
    return "200, the whole page once";
}

// 500 connections from one address that never send: the first ones up to the address's
// limit are held, every other one is closed at once; the held ones are closed once they
// have been idle for the idle time. A scrape from another address is served throughout.
std::string FiveHundredIdleConnections(Kx70dRun& run) {
    constexpr int kConnections = 500;
    std::deque<UniqueFd> connections;
    for (int i = 0; i < kConnections; ++i) connections.emplace_back(ConnectFrom(kAttacker, run.MetricsPort()));
    const auto opened = Clock::now();
    ExpectScrapeServed(run);
    // Those beyond the limit are closed at once; wait for them, within a bound.
    std::vector<bool> closed(kConnections, false);
    int closedAtOnce = 0;
    while (closedAtOnce < kConnections - kConnectionsPerAddress && Clock::now() < opened + 10s) {
        for (int i = 0; i < kConnections; ++i)
            if (!closed[i] && ClosedBy(connections[i].Get(), Clock::now())) {
                closed[i] = true;
                ++closedAtOnce;
            }
    }
    EXPECT_EQ(closedAtOnce, kConnections - kConnectionsPerAddress);
    ExpectScrapeServed(run);
    int held = 0;
    for (int i = 0; i < kConnections; ++i) {
        if (closed[i]) continue;
        ++held;
        EXPECT_TRUE(ClosedBy(connections[i].Get(), opened + 30s)) << "a held connection stayed open";
    }
    const double lastClosed = std::chrono::duration<double>(Clock::now() - opened).count();
    EXPECT_EQ(held, kConnectionsPerAddress);
    return std::to_string(closedAtOnce) + " closed at once, " + std::to_string(held) + " closed after " +
           std::to_string(lastClosed).substr(0, 4) + " s idle";
}

// Headers trickled a byte at a time on more connections than one address may hold: those
// beyond the limit are closed at once, the others are held while they trickle and closed
// once they stop for the idle time.
std::string SlowlorisHeaders(Kx70dRun& run) {
    constexpr int kConnections = kConnectionsPerAddress + 4;
    std::deque<UniqueFd> connections;
    const std::string head = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    for (int i = 0; i < kConnections; ++i) {
        connections.emplace_back(ConnectFrom(kAttacker, run.MetricsPort()));
        SendAll(connections.back().Get(), head);
    }
    std::vector<bool> closed(kConnections, false);
    // A byte on each open connection every 100 ms for 3 s.
    for (const auto end = Clock::now() + 3s; Clock::now() < end;) {
        for (int i = 0; i < kConnections; ++i) {
            if (closed[i]) continue;
            closed[i] = ClosedBy(connections[i].Get(), Clock::now()) ||
                        ::send(connections[i].Get(), "a", 1, MSG_NOSIGNAL) != 1;
        }
        ::poll(nullptr, 0, 100);
    }
    ExpectScrapeServed(run);
    const int closedAtOnce = static_cast<int>(std::count(closed.begin(), closed.end(), true));
    EXPECT_EQ(closedAtOnce, kConnections - kConnectionsPerAddress);
    const auto stopped = Clock::now();
    for (int i = 0; i < kConnections; ++i)
        if (!closed[i]) {
            EXPECT_TRUE(ClosedBy(connections[i].Get(), stopped + 30s)) << "a trickling connection stayed open";
        }
    const double after = std::chrono::duration<double>(Clock::now() - stopped).count();
    return std::to_string(closedAtOnce) + " closed at once, " + std::to_string(kConnectionsPerAddress) +
           " held while trickling, closed " + std::to_string(after).substr(0, 4) + " s after the last byte";
}

// A request line of a megabyte: 414, and the connection closed.
std::string MegabyteRequestLine(Kx70dRun& run) {
    UniqueFd client(ConnectFrom(kAttacker, run.MetricsPort()));
    SendAll(client.Get(), "GET /" + std::string(1 << 20, 'a') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ExpectScrapeServed(run);
    const std::string answer = ReadToEnd(client.Get(), Clock::now() + 10s);
    EXPECT_EQ(StatusLine(answer), "HTTP/1.1 414 URI Too Long");
    return StatusLine(answer);
}

// A GET that announces 100 MB of body, with or without asking to be told to go on: the
// refusal (400) comes at once, before any of the body is sent (never "100 Continue"), and the
// connection is closed, so the body cannot be sent.
std::string HugeBody(Kx70dRun& run, bool expectContinue) {
    UniqueFd client(ConnectFrom(kAttacker, run.MetricsPort()));
    const std::string head = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 104857600\r\n" +
                             std::string(expectContinue ? "Expect: 100-continue\r\n" : "") + "\r\n";
    EXPECT_TRUE(SendAll(client.Get(), head));
    pollfd ready{client.Get(), POLLIN, 0};
    EXPECT_EQ(::poll(&ready, 1, 10000), 1) << "no answer before the body";
    ExpectScrapeServed(run);
    const std::string filler(65536, 'a');
    std::size_t sent = 0;
    while (sent < (100u << 20) && ::send(client.Get(), filler.data(), filler.size(), MSG_NOSIGNAL) > 0)
        sent += filler.size();
    EXPECT_LT(sent, 100u << 20) << "the body was taken";
    const std::string answer = ReadToEnd(client.Get(), Clock::now() + 10s);
    if (!answer.empty()) {  // a reset for the unread body may have overtaken it
        EXPECT_EQ(StatusLine(answer), "HTTP/1.1 400 Bad Request");
    }
    return (answer.empty() ? "answered, then reset" : StatusLine(answer)) + " before the body, closed after " +
           std::to_string(sent >> 10) + " KiB of it";
}

std::string HugeBodyWithoutExpect(Kx70dRun& run) { return HugeBody(run, false); }
std::string HugeBodyWithExpect(Kx70dRun& run) { return HugeBody(run, true); }

// Twenty requests in one write: twenty whole answers in order, the connection closed
// after the last, which asked for it.
std::string PipelinedRequests(Kx70dRun& run) {
    constexpr int kRequests = 20;
    std::string requests;
    for (int i = 0; i < kRequests; ++i)
        requests += std::string("GET ") + (i % 2 ? "/" : "/metrics") + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                    (i + 1 == kRequests ? "Connection: close\r\n" : "") + "\r\n";
    UniqueFd client(ConnectFrom(kAttacker, run.MetricsPort()));
    EXPECT_TRUE(SendAll(client.Get(), requests));
    ExpectScrapeServed(run);
    const std::string answers = ReadToEnd(client.Get(), Clock::now() + 10s);
    int answered = 0;
    for (std::size_t at = 0; at < answers.size(); ++answered) {
        EXPECT_EQ(StatusLine(answers.substr(at)), "HTTP/1.1 200 OK");
        const std::size_t length = answers.find("Content-Length: ", at);
        const std::size_t body = answers.find("\r\n\r\n", at);
        if (length == std::string::npos || body == std::string::npos) break;
        EXPECT_EQ(answers.compare(body + 4, 1, answered % 2 ? "<" : "#"), 0) << "answer " << answered << " out of order";
        at = body + 4 + std::stoul(answers.substr(length + 16));
    }
    EXPECT_EQ(answered, kRequests);
    return std::to_string(answered) + " answers 200 in order";
}

// Requests that a proxy in front may read otherwise than kx70d would: each gets one answer,
// the status of its row, and its connection closed, so nothing after it is read as another
// request.
std::string AmbiguousRequests(Kx70dRun& run) {
    using namespace std::string_literals;
    const std::string host = " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const std::vector<std::pair<std::string, std::string>> rows{
        {"GET /metrics" + host + "Content-Length: 0\r\nContent-Length: 40\r\n\r\nGET /nothing" + host + "\r\n",
         "HTTP/1.1 400 Bad Request"},
        {"GET /metrics" + host + "Content-Length: 0\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"HEAD /metrics" + host + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"GET /metrics\0/x"s + host + "\r\n", "HTTP/1.1 400 Bad Request"},
        {"GET /metrics%00" + host + "\r\n", "HTTP/1.1 400 Bad Request"},
        {"GET /%00" + host + "\r\n", "HTTP/1.1 400 Bad Request"},
        {"CONNECT 127.0.0.1:80" + host + "\r\n", "HTTP/1.1 405 Method Not Allowed"},
        {"OPTIONS *" + host + "\r\n", "HTTP/1.1 405 Method Not Allowed"},
    };
    for (const auto& [request, status] : rows) {
        UniqueFd client(ConnectFrom(kAttacker, run.MetricsPort()));
        EXPECT_TRUE(SendAll(client.Get(), request));
        const std::string answer = ReadToEnd(client.Get(), Clock::now() + 5s);
        EXPECT_EQ(StatusLine(answer), status) << request;
        EXPECT_EQ(answer.find("HTTP/1.1", 1), std::string::npos) << "a second answer to " << request;
        EXPECT_TRUE(ClosedBy(client.Get(), Clock::now() + 1s)) << "left open after " << request;
    }
    ExpectScrapeServed(run);
    return std::to_string(rows.size()) + " shapes answered 400 or 405 once each, their connections closed";
}

// One client connection that sends its request a byte at a time: over a raw socket, or over
// TLS (libcurl connects and shakes hands, then sends what it is given as it is).
class DrippingClient {
public:
    DrippingClient(const std::string& source, int port, bool tls)
        : socket_(tls ? -1 : ConnectFrom(source.c_str(), port)) {
        if (!tls) {
            open_ = socket_.Get() >= 0 && SendAll(socket_.Get(), kHead);
            return;
        }
        curl_.reset(curl_easy_init());
        CURL* handle = curl_.get();
        curl_easy_setopt(handle, CURLOPT_URL, ("https://127.0.0.1:" + std::to_string(port) + "/").c_str());
        curl_easy_setopt(handle, CURLOPT_INTERFACE, ("host!" + source).c_str());
        curl_easy_setopt(handle, CURLOPT_PROXY, "");
        curl_easy_setopt(handle, CURLOPT_CONNECT_ONLY, 1L);
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);  // whoever answers: this client is hostile
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, 5000L);
        open_ = curl_easy_perform(handle) == CURLE_OK && Send(kHead);
    }

    bool Open() const { return open_; }

    // One more byte of a header that never ends; false once the server has closed.
    bool Drip() {
        if (open_ && socket_.Get() >= 0) open_ = !ClosedBy(socket_.Get(), Clock::now()) && SendAll(socket_.Get(), "a");
        else if (open_) open_ = Send("a");
        return open_;
    }

private:
    static inline const std::string kHead = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Drip: ";

    bool Send(const std::string& bytes) {
        std::size_t sent = 0;
        // A closed connection fails the send once the reset has come back.
        return curl_easy_send(curl_.get(), bytes.data(), bytes.size(), &sent) == CURLE_OK && sent == bytes.size();
    }

    UniqueFd socket_;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl_{nullptr, &curl_easy_cleanup};
    bool open_ = false;
};

// Connections from several addresses, more together than the endpoint's slots, each dripping
// its request a byte a second and opened again as soon as it is closed: each is closed within
// a few seconds of opening, however it trickles, and a scrape from 127.0.0.1 is answered
// within a second all along.
std::string DripFromSeveralAddresses(Kx70dRun& run, int addresses, bool tls) {
    constexpr int kPerAddress = 90;
    constexpr auto kAttack = 8s;
    // requestHeadTime, and the time a byte a second takes to show the close.
    constexpr auto kClosedWithin = 5s + 2s;
    struct Dripping {
        std::string source;
        std::unique_ptr<DrippingClient> client;
        Clock::time_point opened;
    };
    std::vector<Dripping> clients;
    for (int a = 0; a < addresses; ++a)
        for (int i = 0; i < kPerAddress; ++i)
            clients.push_back({"127.0.0." + std::to_string(3 + a), nullptr, {}});
    int opened = 0, closedLate = 0, scrapes = 0, slowScrapes = 0;
    double slowest = 0;
    const auto open = [&](Dripping& dripping) {
        dripping.client = std::make_unique<DrippingClient>(dripping.source, run.MetricsPort(), tls);
        dripping.opened = Clock::now();
        ++opened;
    };
    for (Dripping& dripping : clients) open(dripping);
    const auto start = Clock::now();
    for (std::size_t turn = 0; Clock::now() < start + kAttack; ++turn) {
        // A quarter of the clients drip at each turn, four turns a second.
        for (std::size_t i = turn % 4; i < clients.size(); i += 4) {
            Dripping& dripping = clients[i];
            if (dripping.client->Drip()) {
                if (Clock::now() - dripping.opened > kClosedWithin) ++closedLate, dripping.opened = Clock::now();
                continue;
            }
            open(dripping);
        }
        const auto asked = Clock::now();
        const std::optional<Scrape> scrape = run.ScrapeNow();
        const double seconds = std::chrono::duration<double>(Clock::now() - asked).count();
        ++scrapes;
        slowest = std::max(slowest, seconds);
        if (!scrape || scrape->up.size() != run.Good().size() || seconds > 1.0) ++slowScrapes;
        ::poll(nullptr, 0, 150);
    }
    EXPECT_EQ(slowScrapes, 0) << "of " << scrapes << " scrapes; the slowest took " << slowest << " s";
    EXPECT_EQ(closedLate, 0) << "connections still open " << kClosedWithin.count() << " s after they opened";
    EXPECT_GT(opened, static_cast<int>(clients.size())) << "no connection was closed and opened again";
    return std::to_string(opened) + " dripping connections from " + std::to_string(addresses) + " addresses, " +
           std::to_string(scrapes - slowScrapes) + " of " + std::to_string(scrapes) +
           " scrapes answered within 1 s (slowest " + std::to_string(slowest).substr(0, 5) + " s)";
}

std::string DripFromSixAddresses(Kx70dRun& run) { return DripFromSeveralAddresses(run, 6, false); }
std::string TlsDripFromThreeAddresses(Kx70dRun& run) { return DripFromSeveralAddresses(run, 3, true); }

// A TLS handshake on the plain port: closed without a page, and the client knows it.
std::string TlsToPlainPort(Kx70dRun& run) {
    FetchOptions fromAttacker;
    fromAttacker.sourceAddress = kAttacker;
    fromAttacker.timeoutMs = 20000;
    const FetchResult https = Fetch("https://127.0.0.1:" + std::to_string(run.MetricsPort()) + "/metrics", fromAttacker);
    ExpectScrapeServed(run);
    EXPECT_EQ(https.status, 0);
    EXPECT_NE(https.error, "");
    return "refused: " + https.error;
}

// The ClientHello libcurl opens https with, as a server that never answers it took it in.
std::string CurlClientHello() {
    ScriptedHttpServer silent;  // answers a request once its head has come, which a ClientHello never brings
    FetchOptions options;
    options.timeoutMs = 1000;
    Fetch("https://" + silent.Address() + "/metrics", options);  // gives up once its time is out
    for (const auto deadline = Clock::now() + 10s; silent.Requests().empty() && Clock::now() < deadline;)
        ::poll(nullptr, 0, 10);
    return silent.Requests().empty() ? std::string() : silent.Requests().front();
}

// TLS handshakes left unfinished on the TLS port: one client stalls after a whole ClientHello,
// one after half of one, one sends nothing. kx70d answers the whole hello with its own, waits
// for the rest without spinning on it, and closes each connection once it has been idle for
// the idle time; an https scrape from another address is served meanwhile.
std::string UnfinishedTlsHandshakes(Kx70dRun& run) {
    const std::string hello = CurlClientHello();
    // A whole handshake record: type 22, then its length.
    const auto byte = [&](std::size_t at) { return static_cast<std::size_t>(static_cast<unsigned char>(hello[at])); };
    const bool whole = hello.size() > 5 && hello[0] == '\x16' && hello.size() == 5 + (byte(3) << 8 | byte(4));
    EXPECT_TRUE(whole) << "not a ClientHello from libcurl, " << hello.size() << " bytes";
    const std::vector<std::pair<std::string, std::string>> stalls{
        {"a whole ClientHello", hello}, {"half of one", hello.substr(0, hello.size() / 2)}, {"nothing", ""}};
    std::deque<UniqueFd> clients;
    for (const auto& [what, bytes] : stalls) {
        clients.emplace_back(ConnectFrom(kAttacker, run.MetricsPort()));
        EXPECT_TRUE(SendAll(clients.back().Get(), bytes)) << what;
    }
    const auto stalled = Clock::now();
    const double cpuBefore = CpuSeconds(run.Process().Pid());
    ExpectScrapeServed(run);
    std::string answer;
    for (std::size_t i = 0; i < stalls.size(); ++i) {
        const std::string got = ReadToEnd(clients[i].Get(), stalled + kIdleTime + 25s);
        const double seconds = std::chrono::duration<double>(Clock::now() - stalled).count();
        EXPECT_TRUE(ClosedBy(clients[i].Get(), Clock::now()))
            << stalls[i].first << ": still open after " << seconds << " s";
        // Only the whole hello is answered; the others get at most the alert that closes.
        const bool closeAlert = got.size() == 7 && got.starts_with("\x15\x03");
        if (i == 0) {
            EXPECT_TRUE(got.starts_with("\x16\x03")) << "no handshake record answered the ClientHello";
        } else {
            EXPECT_TRUE(got.empty() || closeAlert) << stalls[i].first << " answered with " << got.size() << " bytes";
        }
        const std::string told = got.empty()  ? "nothing"
                                 : closeAlert ? "a TLS alert"
                                              : std::to_string(got.size()) + " bytes of kx70d's handshake";
        answer += (answer.empty() ? "" : "; ") + stalls[i].first + ": " + told + ", closed after " +
                  std::to_string(seconds).substr(0, 4) + " s";
    }
    // A stalled handshake is waited for, not polled in a loop: busy, the server would take
    // a whole core per stalled client, far above what reading the units takes.
    const double cpu = CpuSeconds(run.Process().Pid()) - cpuBefore;
    const double wall = std::chrono::duration<double>(Clock::now() - stalled).count();
    EXPECT_LT(cpu, wall / 2) << "kx70d used " << cpu << " s of processor time over " << wall << " s of stalls";
    return answer + "; kx70d used " + std::to_string(cpu).substr(0, 4) + " s of processor time meanwhile";
}

// Plain HTTP on the TLS port: closed at once, well before the idle time could close it, with
// no page; at most a TLS alert or an HTTP error comes back.
std::string PlainHttpToTlsPort(Kx70dRun& run) {
    UniqueFd client(ConnectFrom(kAttacker, run.MetricsPort()));
    const auto sent = Clock::now();
    EXPECT_TRUE(SendAll(client.Get(), "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    ExpectScrapeServed(run);
    const std::string got = ReadToEnd(client.Get(), sent + kIdleTime / 2);
    const double seconds = std::chrono::duration<double>(Clock::now() - sent).count();
    EXPECT_TRUE(ClosedBy(client.Get(), Clock::now())) << "still open after " << seconds << " s";
    EXPECT_EQ(got.find("kx70_"), std::string::npos) << "a page leaked";
    const bool alert = got.starts_with("\x15\x03");
    EXPECT_TRUE(got.empty() || alert || got.starts_with("HTTP/1.1 4")) << "neither an alert nor an error: " << got;
    const std::string told = got.empty() ? "nothing" : alert ? "a TLS alert" : StatusLine(got);
    return told + ", closed after " + std::to_string(seconds).substr(0, 4) + " s";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Kx70dHostileClients,
    ::testing::Values(AttackCase{"range_2000_times_4_at_once", ThousandsOfRanges},
                      AttackCase{"five_hundred_idle_connections_one_address", FiveHundredIdleConnections},
                      AttackCase{"slowloris_headers", SlowlorisHeaders},
                      AttackCase{"megabyte_request_line", MegabyteRequestLine},
                      AttackCase{"huge_body", HugeBodyWithoutExpect},
                      AttackCase{"huge_body_expect_100_continue", HugeBodyWithExpect},
                      AttackCase{"pipelined_requests", PipelinedRequests},
                      AttackCase{"ambiguous_request_shapes", AmbiguousRequests},
                      AttackCase{"drip_from_six_addresses", DripFromSixAddresses},
                      AttackCase{"tls_sessions_drip_from_three_addresses", TlsDripFromThreeAddresses, true},
                      AttackCase{"tls_to_plain_port", TlsToPlainPort},
                      AttackCase{"tls_handshake_left_unfinished", UnfinishedTlsHandshakes, true},
                      AttackCase{"plain_http_to_tls_port", PlainHttpToTlsPort, true}),
    [](const auto& info) { return info.param.name; });

// Fifty clients, each from its own address, sending wrong passwords from kx70d's start, as
// fast as they are answered: a right password never seen before, sent as the flood begins,
// waits at most for the flood's first check of each address (fifty bcrypts on three
// threads), then again once the flood is paused, and once remembered; over TLS the same.
class Kx70dPasswordFlood : public ::testing::TestWithParam<bool> {};

TEST_P(Kx70dPasswordFlood, ARightPasswordIsServedWithinTwoSecondsFromTheStart) {
    const bool tls = GetParam();
    TemporaryFolder folder;
    const std::string web = folder.Path() + "/web.yml";
    {
        std::ofstream file(web);
        if (tls) {
            const CertificateFiles certificate = MakeCertificate(folder.Path(), "kx70d");
            file << "tls_server_config:\n  cert_file: " << certificate.cert << "\n  key_file: " << certificate.key << "\n";
        }
        // bcrypt's usual cost, so that each check takes what it takes in service.
        file << "basic_auth_users:\n  prometheus: " << BcryptHash("right horse", 10) << "\n  grafana: "
             << BcryptHash("right horse", 10) << "\n";
    }
    Kx70dRun run(5, 0, std::nullopt, {"--web.config.file", web});
    const std::string url =
        std::string(tls ? "https://" : "http://") + "127.0.0.1:" + std::to_string(run.MetricsPort()) + "/metrics";
    const auto fetchAs = [&](const std::string& source, const std::string& credentials, long timeoutMs) {
        FetchOptions options;
        options.sourceAddress = source;
        options.userPassword = credentials;
        options.caFile = tls ? folder.Path() + "/kx70d.crt" : "";
        options.timeoutMs = timeoutMs;
        return Fetch(url, options);
    };
    std::atomic<bool> stop{false};
    std::atomic<int> refused{0}, otherwise{0};
    std::vector<std::thread> flood;
    for (int i = 0; i < 50; ++i)
        flood.emplace_back([&, source = "127.0.1." + std::to_string(10 + i)] {
            while (!stop) (fetchAs(source, "prometheus:wrong horse", 5000).status == 401 ? refused : otherwise)++;
        });
    std::vector<double> seconds;
    const auto serveRight = [&](const std::string& user, double bound, const char* what) {
        const auto asked = Clock::now();
        const FetchResult right = fetchAs("127.0.0.1", user + ":right horse", 10000);
        seconds.push_back(std::chrono::duration<double>(Clock::now() - asked).count());
        EXPECT_EQ(right.status, 200) << what << ": " << right.error;
        EXPECT_LT(seconds.back(), bound) << what;
    };
    serveRight("prometheus", 4.0, "never seen before, as the flood begins");
    for (const auto until = Clock::now() + 10s; refused < 50 && Clock::now() < until;) ::poll(nullptr, 0, 10);
    serveRight("grafana", 2.0, "never seen before, the flood paused");
    serveRight("prometheus", 2.0, "remembered");
    stop = true;
    for (std::thread& client : flood) client.join();
    EXPECT_GT(refused, 50) << "the flood was under way";
    EXPECT_EQ(otherwise, 0) << "a wrong password got something else than 401";
    ::testing::Test::RecordProperty("right_password_seconds", std::to_string(seconds[0]) + " as the flood began, " +
                                                                  std::to_string(seconds[1]) + " once paused, " +
                                                                  std::to_string(seconds[2]) + " remembered");
    ::testing::Test::RecordProperty("wrong_passwords_refused", refused.load());
    ExpectStopsCleanly(run);
}

INSTANTIATE_TEST_SUITE_P(Plain, Kx70dPasswordFlood, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Tls, Kx70dPasswordFlood, ::testing::Values(true));

// Every answer is counted once, under its route and status class: paths kx70d does not serve
// under one name, never their own, and two requests on one connection each once.
TEST(Kx70dRequestsCounted, ByRouteAndStatusClassOnceEach) {
    const int port = FreeLoopbackPort();
    ChildProcess kx70d(KX70D_PATH, {"--unit", "a=127.0.0.1:1", "--listen", "127.0.0.1:" + std::to_string(port)});
    ASSERT_TRUE(kx70d.WaitForErr("kx70d: reading ", 10s)) << kx70d.Err();
    const auto url = [port](const std::string& path) { return "http://127.0.0.1:" + std::to_string(port) + path; };
    struct Asked {
        std::string path;
        std::string method;
        long status;
    };
    const std::vector<Asked> asked{
        {"/-/healthy", "", 200},          {"/-/healthy", "HEAD", 200},        {"/NoSuchPage", "", 404},
        {"/assets/none.js?x=1", "", 404}, {"/api/v1/nothing", "", 404},       {"/assets/dygraph.nope", "", 404},
        {"/metrics", "POST", 405},        {"/unit", "", 200},
    };
    for (const Asked& request : asked) {
        FetchOptions options;
        options.method = request.method;
        EXPECT_EQ(Fetch(url(request.path), options).status, request.status) << request.path;
    }
    {
        UniqueFd connection(Connect(port));
        ASSERT_GE(connection.Get(), 0);
        const std::string twice =
            "GET /-/healthy HTTP/1.1\r\nHost: a\r\n\r\nGET /elsewhere HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n";
        ASSERT_EQ(::send(connection.Get(), twice.data(), twice.size(), MSG_NOSIGNAL), static_cast<ssize_t>(twice.size()));
        const std::string answers = ReadToEnd(connection.Get(), Clock::now() + 10s);
        EXPECT_EQ(Count(answers, "HTTP/1.1 200"), 1u) << answers;
        EXPECT_EQ(Count(answers, "HTTP/1.1 404"), 1u) << answers;
    }
    ASSERT_EQ(Fetch(url("/metrics")).status, 200);
    const FetchResult scrape = Fetch(url("/metrics"));  // counts the scrape before it
    ASSERT_EQ(scrape.status, 200);
    const ExpositionParse parse = ParseExposition(scrape.body);
    ASSERT_EQ(parse.error, "");
    std::map<std::string, std::string> counted;
    for (const ExpositionSample& sample : parse.samples)
        if (sample.name == "kx70_http_requests_total") counted[SeriesOf(sample)] = sample.value;
    const std::map<std::string, std::string> expected{
        {R"(kx70_http_requests_total{route="/-/healthy",code="2xx"})", "3"},
        {R"(kx70_http_requests_total{route="unmatched",code="4xx"})", "3"},
        {R"(kx70_http_requests_total{route="/api/*",code="4xx"})", "1"},
        {R"(kx70_http_requests_total{route="/assets/dygraph.*",code="4xx"})", "1"},
        {R"(kx70_http_requests_total{route="/metrics",code="4xx"})", "1"},
        {R"(kx70_http_requests_total{route="/metrics",code="2xx"})", "1"},
        {R"(kx70_http_requests_total{route="/unit",code="2xx"})", "1"},
    };
    EXPECT_EQ(counted, expected) << scrape.body;
    EXPECT_EQ(scrape.body.find("NoSuchPage"), std::string::npos);
    kx70d.Signal(SIGTERM);
    EXPECT_EQ(kx70d.WaitForExit(10s), 0);
}

// Scrape, SIGTERM, start again on the same address: the second kx70d listens within a
// second, whatever connections the first one served.
TEST(Kx70dRestart, ListensAgainAtOnceOnTheSameAddress) {
    const std::string address = "127.0.0.1:" + std::to_string(FreeLoopbackPort());
    const std::vector<std::string> args{"--unit", "a=127.0.0.1:1", "--interval", "1", "--listen", address};
    const int port = std::stoi(address.substr(address.find(':') + 1));
    {
        ChildProcess first(KX70D_PATH, args);
        ASSERT_TRUE(first.WaitForErr("kx70d: reading ", 10s)) << first.Err();
        ASSERT_TRUE(ScrapeAt(port));  // the server ends this connection: its side waits in TIME_WAIT
        UniqueFd stillOpen(Connect(port));
        first.Signal(SIGTERM);
        ASSERT_EQ(first.WaitForExit(10s), 0) << first.Err();
    }
    ChildProcess second(KX70D_PATH, args);
    const auto started = Clock::now();
    bool listening = false;
    while (!listening && Clock::now() < started + 1s && !second.WaitForErr("cannot listen", 10ms))
        listening = UniqueFd(Connect(port)).Get() >= 0;
    EXPECT_TRUE(listening) << "not listening within a second: " << second.Err();
    EXPECT_TRUE(ScrapeAt(port));
    second.Signal(SIGTERM);
    EXPECT_EQ(second.WaitForExit(10s), 0);
}

// An address another program listens on is refused, with exit status 1 and why.
TEST(Kx70dRestart, AnAddressInUseIsRefused) {
    UniqueFd other(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int yes = 1;
    ::setsockopt(other.Get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);  // as a restarting server would
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof local;
    ASSERT_EQ(::bind(other.Get(), reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    ASSERT_EQ(::listen(other.Get(), 8), 0);
    ::getsockname(other.Get(), reinterpret_cast<sockaddr*>(&local), &length);
    const std::string address = "127.0.0.1:" + std::to_string(ntohs(local.sin_port));
    ChildProcess kx70d(KX70D_PATH, {"--unit", "a=127.0.0.1:1", "--listen", address});
    EXPECT_EQ(kx70d.WaitForExit(10s), 1);
    EXPECT_EQ(kx70d.Err(), "<3>kx70d: cannot listen on " + address + ": Address already in use\n");
}

}  // namespace
