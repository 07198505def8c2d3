#pragma once
// Serves kx70d's metrics at /metrics and its status page at / over HTTP, with libmicrohttpd
// on threads of its own: each request renders the snapshot the source hands out at that
// moment, so the collector's thread is never asked anything and never waits.
//
// What a client can take is bounded by libmicrohttpd's own limits: connections at once, and
// from one source address; seconds a connection may stay silent; bytes of request line and
// headers (beyond them: 414 or 431). A body is never read: a request that brings one is
// answered at once and its connection closed. Range is ignored, so an answer is never larger
// than one page, and answers that clients have not yet taken are bounded together.
// Pages go out gzipped when the request accepts gzip.
//
// Requests are routed by path, each route rendering one page of the snapshot. A route that
// must wait for the collector (a probe of one unit, say) would suspend its connection and
// resume it once its answer is ready; the daemon is started with suspend and resume allowed
// for that.
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "collector/SnapshotSource.h"

namespace kx70 {

struct ServerLimits {
    unsigned threads = 4;                  // serving connections, each many at once
    unsigned connections = 128;            // at once, from every client together; more wait to be accepted
    unsigned connectionsPerAddress = 16;   // at once from one source address; more are closed at once
    std::chrono::seconds idleTime{5};      // a connection that sends and takes nothing this long is closed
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

    // Listens on host:port and serves from then on. host: an IP address (IPv6 with or
    // without brackets) or a name; empty or "::" for every interface, IPv4 and IPv6. Port 0
    // takes a free port. Empty on success, else why not, such as
    // "cannot listen on 127.0.0.1:9470: Address already in use".
    std::string Start(const std::string& host, int port);
    // Ends every connection at once and waits for the server's threads; the destructor does
    // it too.
    void Stop();
    int Port() const;  // the port it listens on, once started

private:
    class Server;
    std::unique_ptr<Server> server_;
};

}  // namespace kx70
