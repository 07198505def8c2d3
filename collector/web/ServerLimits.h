#pragma once
// What one client, and every client together, may take of the endpoint.
#include <chrono>
#include <cstddef>

namespace kx70 {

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

}  // namespace kx70
