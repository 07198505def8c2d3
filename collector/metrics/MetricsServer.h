#pragma once
// Serves kx70d's metrics at /metrics and its status page at / over HTTP. cpp-httplib parses
// the requests, on threads of its own: each request renders the snapshot the source hands out
// at that moment, so the collector's thread is never asked anything and never waits.
//
// No client can cost more than the limits: a fixed number of threads serve one request per
// connection each, a bounded line of accepted connections waits for them and any more are
// turned away at once; a request may take so many bytes and so much time, and its answer so
// much time, before the connection is closed.
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "collector/SnapshotSource.h"

namespace kx70 {

struct ServerLimits {
    int workers = 4;   // connections served at once
    int waiting = 28;  // accepted connections waiting for a worker; more are answered 503 and closed
    std::size_t requestBytes = 16 * 1024;          // request line, headers and body together
    std::chrono::milliseconds requestTime{5000};   // for the whole request to arrive
    std::chrono::milliseconds answerTime{10000};   // for the client to take the whole answer
};

class MetricsServer {
public:
    explicit MetricsServer(SnapshotSource source, ServerLimits limits = {});
    ~MetricsServer();
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    // Listens on host:port (an IPv6 address with or without brackets; port 0 takes a free
    // port) and serves from then on. Empty on success, else why not, such as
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
