#pragma once
// The libmicrohttpd daemon on the endpoint's listening socket, on threads of its own, and its
// TLS hot swap: a change of TLS settings starts a new daemon on the same socket beside the old
// one, which then takes no more connections and goes, so the port is never closed meanwhile.
//
// It runs with poll, with the limits of ServerLimits, and hands every connection and request
// to its Handler; what a request needs to know of the daemon serving it (TLS or not, the
// client-certificate rule, where its connection waits when suspended) comes with it.
#include <microhttpd.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "collector/web/ClientCertificate.h"
#include "collector/web/DeferredAnswer.h"
#include "collector/web/ServerLimits.h"
#include "collector/web/WebConfig.h"
#include "platform/UniqueFd.h"

namespace kx70 {

// What a request needs of the daemon that serves it.
struct DaemonServing {
    bool tls = false;
    ClientCertificateRule clientCertificate;
    SuspendedRequests suspended;  // answered before the daemon stops
};

class HttpDaemon {
public:
    // The server's side of connections and requests, called on the daemon's threads, many at
    // once. An exception ends the connection it came from; the others go on.
    class Handler {
    public:
        // socketContext: the connection's own pointer, kept until it closes.
        virtual void ConnectionOpened(MHD_Connection* connection, void** socketContext) = 0;
        virtual void ConnectionClosed(void* socketContext) = 0;
        // The request line's target as sent, before the library decodes it: the request's
        // state, which RequestEnded gets back.
        virtual void* RequestStarted(const char* target) = 0;
        // libmicrohttpd's access handler for the request with its state.
        virtual MHD_Result Request(DaemonServing& serving, MHD_Connection* connection, const char* url,
                                   const char* method, const char* version, std::size_t& uploadDataSize,
                                   void* requestState) = 0;
        virtual void RequestEnded(DaemonServing& serving, MHD_Connection* connection, void* requestState) = 0;

    protected:
        ~Handler() = default;
    };

    HttpDaemon(const ServerLimits& limits, Handler& handler);
    ~HttpDaemon();
    HttpDaemon(const HttpDaemon&) = delete;
    HttpDaemon& operator=(const HttpDaemon&) = delete;

    // As MetricsServer::Start, ChangeTls and Stop.
    [[nodiscard]] std::string Listen(const std::string& host, int port, const std::optional<TlsSettings>& tls);
    [[nodiscard]] std::string ChangeTls(const std::optional<TlsSettings>& tls);
    void Stop();
    int Port() const { return port_; }

private:
    struct Running;
    std::unique_ptr<Running> StartDaemon(const std::optional<TlsSettings>& tls, std::string& problem);
    static void StopDaemon(Running& running);

    const ServerLimits limits_;
    Handler& handler_;
    std::mutex mutex_;
    std::unique_ptr<UniqueFd> socket_;  // listening; each daemon takes connections from a copy of it
    std::unique_ptr<Running> running_;
    int port_ = 0;
};

}  // namespace kx70
