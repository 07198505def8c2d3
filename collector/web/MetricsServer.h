#pragma once
// The endpoint's route table, and the glue that wraps every route in the same limits, TLS and
// basic auth: kx70d's metrics at /metrics, its status page at / and /status (which links to
// the metrics' path), /-/healthy and /-/ready, and the routes its outputs register (the
// dashboard takes / over; /probe). A route answers from the snapshot the source hands out at
// that moment, on the server's threads, so the collector's thread is never asked anything and
// never waits; a deferred route answers later, from any thread.
//
// Each request goes through the same steps: its shape (RequestShape: one with a body, say, is
// refused at once and its connection closed), the client's certificate when the TLS settings
// ask for one, the credentials when basic auth has users (401 with WWW-Authenticate), then its
// route (404 when none). Every answer is counted in the process's own health by route and
// status class. The users and the TLS settings can be changed at any time. Who does the rest:
//   RouteTable        which route serves a path, and the name its answers are counted under
//   HttpDaemon        libmicrohttpd on threads of its own, its limits, the TLS hot swap
//   ConnectionWarden  each request's line and headers held to a deadline, room for newcomers
//   DeferredAnswer    connections suspended while a verdict on credentials, or a deferred
//                     route's answer, is waited for
//   HttpAnswers       answers as they go out: configured headers, gzip, the bound on pages
//                     not yet taken (Range is ignored, so an answer is never more than a page)
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "collector/model/SnapshotSource.h"
#include "collector/web/Route.h"
#include "collector/web/ServerLimits.h"
#include "collector/web/WebConfig.h"

namespace kx70 {

// Whether a basic-auth user name and password may come in (PasswordChecks::Check, say): the
// verdict is given once, at once or later from any thread. Called on the server's threads,
// many at once; address tells the request's source address apart from others.
using CredentialsVerdict = std::function<void(bool allowed)>;
using CredentialsCheck = std::function<void(const std::string& address, std::string_view user,
                                            std::string_view password, CredentialsVerdict verdict)>;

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
    [[nodiscard]] std::string Start(const std::string& host, int port,
                                    const std::optional<TlsSettings>& tls = std::nullopt);
    // Serves with these TLS settings (none: plain HTTP) from now on; connections of the old
    // settings are ended. Empty on success; else why not, and the old settings stay.
    [[nodiscard]] std::string ChangeTls(const std::optional<TlsSettings>& tls);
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
    // The same for a route that answers later.
    void AddDeferredRoute(std::string path, DeferredRoute answer);
    // Serves every path that begins with prefix and has no route of its own (before Start).
    void AddRouteFamily(std::string prefix, Route answer);
    // Ends every connection at once and waits for the server's threads; the destructor does
    // it too.
    void Stop();
    int Port() const;  // the port it listens on, once started

private:
    class Server;
    std::unique_ptr<Server> server_;
};

}  // namespace kx70
