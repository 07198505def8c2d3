#pragma once
// Serves kx70d's metrics at /metrics and its status page at / over HTTP, with libmicrohttpd
// on threads of its own: each request renders the snapshot the source hands out at that
// moment, so the collector's thread is never asked anything and never waits.
//
// What a client can take is bounded by libmicrohttpd's own limits: connections at once, and
// from one source address; seconds a connection may stay silent; bytes of request line and
// headers (beyond them: 414 or 431). Beside them a ConnectionWarden holds each request's line
// and headers to a deadline and keeps room for new connections. A body is never read: the
// shapes of RequestShape, a body among them, are refused at once and their connection
// closed. Range is ignored, so an answer is never larger than one page, and answers that
// clients have not yet taken are bounded together.
// Pages go out gzipped when the request accepts gzip.
//
// With TLS settings it speaks only TLS (GnuTLS, through libmicrohttpd), and checks clients'
// certificates as the settings ask; with basic-auth users every request must bring a user's
// name and password, or it is answered 401 with WWW-Authenticate; while they are judged its
// connection is suspended, so no server thread waits for bcrypt. The users can be changed
// at any time, and the TLS settings too: a new daemon with them takes over the listening
// socket, so the port is never closed meanwhile.
//
// Requests are routed by path (kRoutes in the .cpp, one line each: /metrics, /-/healthy and
// /-/ready; the status page at / and /status, which links to the metrics' path), each route
// answering from the snapshot on the server's thread, or added with AddRoute and
// AddRouteFamily (the dashboard takes / over). Every answer is counted in the process's own
// health by route and status class. /probe waits for a read on the collector's thread: its
// connection is suspended (MHD_suspend_connection) and resumed when the answer comes, as it
// is while its credentials are judged; a stop resumes every suspended connection first, as
// libmicrohttpd refuses to stop with one suspended.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "collector/model/SnapshotSource.h"
#include "collector/probe/Prober.h"
#include "collector/web/WebConfig.h"

namespace kx70 {

// Whether a basic-auth user name and password may come in (PasswordChecks::Check, say): the
// verdict is given once, at once or later from any thread. Called on the server's threads,
// many at once; address tells the request's source address apart from others.
using CredentialsVerdict = std::function<void(bool allowed)>;
using CredentialsCheck = std::function<void(const std::string& address, std::string_view user,
                                            std::string_view password, CredentialsVerdict verdict)>;

// What a route answers: a status, a content type and a body, whole (gzipped when the request
// accepts it) or produced in pieces, with headers of its own.
struct RouteAnswer {
    unsigned status = 200;
    std::string contentType;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // body gzipped already, sent in its place to a client that takes gzip: an answer many
    // clients ask for is compressed once.
    std::shared_ptr<const std::string> gzipped;
    // When set, the body instead, made as the client takes it: each call appends the next piece
    // to out and returns whether more follow. It goes out chunked and not gzipped, and is called
    // on the server's threads, so each piece must come quickly.
    std::function<bool(std::string& out)> pieces;
};

// What a route is given: the path asked for, the snapshot of this moment (no units before the
// first), whether the collector has handed one out yet, and the request's query parameters and
// headers by name (nothing when not given).
struct RouteRequest {
    std::string_view path;
    const CollectorSnapshot& snapshot;
    bool published;
    std::function<std::optional<std::string_view>(const char* name)> parameter;
    std::function<std::optional<std::string_view>(const char* name)> header;
};

using Route = std::function<RouteAnswer(const RouteRequest&)>;

struct ServerLimits {
    unsigned threads = 4;                  // serving connections, each many at once
    unsigned connections = 512;            // at once, from every client together; more wait to be accepted
    // At once from one source address; more are closed at once. A Prometheus server that
    // probes through kx70d holds a connection per probe under way (kMaxProbesAtOnce) and keeps
    // them open between scrapes: room for all of them and its scrapes of /metrics.
    unsigned connectionsPerAddress = 96;
    std::chrono::seconds idleTime{5};      // a connection that sends and takes nothing this long is closed
    // A request's line and headers (and, first, the TLS handshake) must have come this soon
    // after the connection opened, or after the last answer on it went out; else it is closed,
    // whatever trickles in meanwhile.
    std::chrono::milliseconds requestHeadTime{5000};
    // With fewer than this many slots left, each new connection closes the oldest one still
    // waiting for its request, of the address that holds the most: a few addresses that open
    // connections and send nothing, or trickle, cannot keep another address out.
    unsigned roomKeptForNewcomers = 64;
    std::size_t connectionMemory = 32 * 1024;  // request line and headers of one connection, with its buffers
    // Pages rendered and not yet taken by their clients, together. A page that would go
    // beyond is answered 503, unless no other page is waiting: one page always goes out.
    std::size_t pendingAnswerBytes = 32u << 20;
};

class MetricsServer {
public:
    explicit MetricsServer(SnapshotSource source, ServerLimits limits = {});
    ~MetricsServer();
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    // Listens on host:port and serves from then on, over TLS when tls is given. host: an IP
    // address (IPv6 with or without brackets) or a name; empty or "::" for every interface,
    // IPv4 and IPv6. Port 0 takes a free port. Empty on success, else why not, such as
    // "cannot listen on 127.0.0.1:9470: Address already in use".
    std::string Start(const std::string& host, int port, const std::optional<TlsSettings>& tls = std::nullopt);
    // Serves with these TLS settings (none: plain HTTP) from now on; connections of the old
    // settings are ended. Empty on success; else why not, and the old settings stay.
    std::string ChangeTls(const std::optional<TlsSettings>& tls);
    // Who basic auth lets in, from any thread: requests from now on are checked with it. An
    // empty check lets every request in.
    void SetBasicAuth(CredentialsCheck allows);
    // Headers added to every answer from now on (http_server_config's), from any thread.
    void SetResponseHeaders(ResponseHeaders headers);
    // Serves the metrics at path instead of /metrics (before Start).
    void ServeMetricsAt(std::string path);
    // Serves path with the answer (before Start), beside the built-in routes; a path served
    // already is taken over.
    void AddRoute(std::string path, Route answer);
    // Serves every path that begins with prefix and has no route of its own (before Start).
    void AddRouteFamily(std::string prefix, Route answer);
    // Serves /probe through the gate (before Start): each probe's connection waits,
    // suspended, for the Prober's answer, and a probe still waiting when the server stops is
    // answered 503.
    void ServeProbes(ProbeGate gate);
    // Ends every connection at once and waits for the server's threads; the destructor does
    // it too.
    void Stop();
    int Port() const;  // the port it listens on, once started

private:
    class Server;
    std::unique_ptr<Server> server_;
};

}  // namespace kx70
