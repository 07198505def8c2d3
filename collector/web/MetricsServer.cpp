#include "collector/web/MetricsServer.h"

#include <fcntl.h>
#include <gnutls/gnutls.h>
#include <microhttpd.h>
#include <strings.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>
#include <string_view>
#include <vector>

#include "collector/metrics/MetricsExposition.h"
#include "collector/metrics/OpenMetrics.h"
#include "collector/metrics/StatusPage.h"
#include "collector/model/OwnHealth.h"
#include "collector/web/BasicAuth.h"
#include "collector/web/ClientCertificate.h"
#include "collector/web/ConnectionWarden.h"
#include "collector/web/GzipEncoding.h"
#include "collector/web/RequestShape.h"
#include "platform/Errors.h"
#include "platform/ListenAddress.h"
#include "platform/UniqueFd.h"

namespace kx70 {
namespace {

// Connections the kernel holds for us while every slot is taken.
constexpr int kListenBacklog = 128;

constexpr std::string_view kProbePath = "/probe";
constexpr std::string_view kPlainText = "text/plain; charset=utf-8";
// What a body produced in pieces hands the library at a time, at most.
constexpr std::size_t kPieceBlockBytes = 16 * 1024;
// At a stop, the time the probes still waiting have to take their 503.
constexpr std::chrono::seconds kProbesAnsweredAtStop{2};

RouteAnswer Text(unsigned status, std::string_view contentType, std::string body) {
    RouteAnswer answer;
    answer.status = status;
    answer.contentType = contentType;
    answer.body = std::move(body);
    return answer;
}

// OpenMetrics when the scrape asks for it, as Prometheus does; else the 0.0.4 text.
RouteAnswer Exposition(const RouteRequest& request) {
    const std::optional<std::string_view> accept = request.header(MHD_HTTP_HEADER_ACCEPT);
    RouteAnswer answer = accept && AcceptsOpenMetrics(*accept)
                             ? Text(MHD_HTTP_OK, kOpenMetricsContentType, OpenMetricsText(RenderExposition(request.snapshot)))
                             : Text(MHD_HTTP_OK, kExpositionContentType, RenderExposition(request.snapshot));
    answer.headers.emplace_back(MHD_HTTP_HEADER_VARY, MHD_HTTP_HEADER_ACCEPT);
    return answer;
}

// As Prometheus answers them: alive whenever it answers at all; ready once the collector has
// handed out its first snapshot.
RouteAnswer Healthy(const RouteRequest&) { return Text(MHD_HTTP_OK, kPlainText, "kx70d is healthy\n"); }

RouteAnswer Ready(const RouteRequest& request) {
    if (request.published) return Text(MHD_HTTP_OK, kPlainText, "kx70d is ready\n");
    return Text(MHD_HTTP_SERVICE_UNAVAILABLE, kPlainText, "kx70d is not ready: no snapshot of the units yet\n");
}

struct PathRoute {
    std::string_view path;
    Route answer;
    std::string_view label;  // its name in the metrics
};

// Each route one line, the metrics first (their path may be another); the status page, which
// links to them, is added by the server, and /probe, which waits for a read, is served apart.
const std::array kRoutes{
    PathRoute{"/metrics", &Exposition, "/metrics"},
    PathRoute{"/-/healthy", &Healthy, "/-/healthy"},
    PathRoute{"/-/ready", &Ready, "/-/ready"},
};

// Every path the endpoint does not serve is counted under this one name.
constexpr std::string_view kUnmatchedLabel = "unmatched";

// The route of the path itself, else of the first family whose prefix it begins with.
const PathRoute* RouteFor(std::string_view path, const std::vector<PathRoute>& routes,
                          const std::vector<PathRoute>& families) {
    for (const PathRoute& route : routes)
        if (route.path == path) return &route;
    for (const PathRoute& family : families)
        if (path.starts_with(family.path)) return &family;
    return nullptr;
}

// A page handed to libmicrohttpd, counted among the bytes waiting for their clients until
// the library lets it go.
struct PendingPage {
    std::string body;
    std::atomic<std::size_t>* pendingBytes;
};

void ReleasePage(void* page) {
    auto* pending = static_cast<PendingPage*>(page);
    pending->pendingBytes->fetch_sub(pending->body.size());
    delete pending;
}

// Every Accept-Encoding header of the request, joined as one list.
std::string AcceptEncoding(MHD_Connection* connection) {
    std::string joined;
    MHD_get_connection_values(
        connection, MHD_HEADER_KIND,
        [](void* out, MHD_ValueKind, const char* key, const char* value) {
            if (strcasecmp(key, MHD_HTTP_HEADER_ACCEPT_ENCODING) == 0) {
                auto& list = *static_cast<std::string*>(out);
                if (!list.empty()) list += ',';
                list += value;
            }
            return MHD_YES;
        },
        &joined);
    return joined;
}

gnutls_session_t TlsSession(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_GNUTLS_SESSION);
    return info == nullptr ? nullptr : static_cast<gnutls_session_t>(info->tls_session);
}

std::optional<std::string_view> ValueOrNothing(const char* value) {
    return value == nullptr ? std::nullopt : std::optional<std::string_view>(value);
}

std::optional<std::string_view> ConnectionValue(MHD_Connection* connection, MHD_ValueKind kind, const char* name) {
    return ValueOrNothing(MHD_lookup_connection_value(connection, kind, name));
}

// A request whose connection waits, suspended, for another thread: the Prober's answer to a
// probe, or the verdict on its credentials. It is resumed by whichever comes first: that, or
// the server stopping (which answers it 503).
struct Suspension {
    std::mutex mutex;
    MHD_Connection* connection = nullptr;
    bool suspended = false;
    bool gzip = false;
    std::optional<ProbeAnswer> answer;
    std::optional<bool> allowed;

    // From the Prober's thread, or the asking one when refused at once.
    void Deliver(ProbeAnswer given) {
        const std::lock_guard lock(mutex);
        if (answer || allowed) return;
        answer = std::move(given);
        if (std::exchange(suspended, false)) MHD_resume_connection(connection);
    }
    // From a password check's thread, or the asking one when judged at once.
    void Allow(bool verdict) {
        const std::lock_guard lock(mutex);
        if (answer || allowed) return;
        allowed = verdict;
        if (std::exchange(suspended, false)) MHD_resume_connection(connection);
    }
    bool Delivered() const { return answer || allowed; }  // with mutex held
};

}  // namespace

class MetricsServer::Server {
    // One libmicrohttpd daemon on the listening socket, with what its requests need to know of
    // its settings. A change of TLS settings starts a new one beside it.
    struct Listener {
        Server* server = nullptr;
        MHD_Daemon* daemon = nullptr;
        bool tls = false;
        ClientCertificateRule clientCertificate;
        std::string certPem, keyPem, clientCaPem, priorities;  // kept while the daemon runs
        std::atomic<bool> started{false};
        std::mutex logMutex;
        std::string startLog;  // libmicrohttpd's last word while it started
        // Requests whose connections wait, suspended: libmicrohttpd stops only once they are
        // resumed. Once stopping, no more are suspended.
        std::mutex suspendedMutex;
        std::condition_variable suspendedEnded;
        std::list<std::shared_ptr<Suspension>> suspended;
        bool stopping = false;
    };

    // A request while its connection waits, and until it is resumed or ends.
    struct Waiting {
        std::shared_ptr<Suspension> suspension;
        std::list<std::shared_ptr<Suspension>>::iterator registered;
    };

    // One request, from its request line to its end.
    struct RequestState {
        std::string target;  // as sent, up to the first NUL
        bool headersRead = false;
        bool answered = false;
        std::optional<bool> credentialsAllowed;  // once judged
        std::optional<Waiting> waiting;          // while suspended
        std::string_view routeLabel;             // once the headers are read
        bool counted = false;                    // its answer, in the metrics
    };

public:
    Server(SnapshotSource source, ServerLimits limits)
        : source_(std::move(source)),
          limits_(limits),
          warden_(limits.requestHeadTime, limits.connections - std::min(limits.connections, limits.roomKeptForNewcomers)) {
        // The metrics' path is settled before the server starts, and read only after.
        const auto statusPage = [this](const RouteRequest& request) {
            return Text(MHD_HTTP_OK, kStatusPageContentType, RenderStatusPage(request.snapshot, routes_.front().path));
        };
        AddRoute("/", statusPage);
        AddRoute("/status", statusPage);
    }
    ~Server() { Close(); }

    std::string Listen(const std::string& host, int port, const std::optional<TlsSettings>& tls) {
        std::lock_guard lock(listenerMutex_);
        if (listener_) return "the metrics server already listens";
        const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
        const std::string bareHost = bracketed ? host.substr(1, host.size() - 2) : host;
        const std::string where = "cannot listen on " + HostAndPort(bareHost, port);
        const ListeningSocket listening = OpenListeningSocket(bareHost, port, kListenBacklog);
        if (listening.fd < 0) return where + ": " + SystemErrorText(listening.error);
        auto socket = std::make_unique<UniqueFd>(listening.fd);
        std::string problem;
        listener_ = StartListener(socket->Get(), tls, problem);
        if (!listener_) return where + ": " + problem;
        socket_ = std::move(socket);
        port_ = listening.port;
        return {};
    }

    std::string ChangeTls(const std::optional<TlsSettings>& tls) {
        std::lock_guard lock(listenerMutex_);
        if (!listener_) return "the metrics server does not listen";
        std::string problem;
        std::unique_ptr<Listener> fresh = StartListener(socket_->Get(), tls, problem);
        if (!fresh) return "cannot change the endpoint's TLS settings: " + problem;
        // Both take connections for a moment; then the old one takes no more and goes.
        StopListener(*listener_);
        listener_ = std::move(fresh);
        return {};
    }

    void SetBasicAuth(CredentialsCheck allows) {
        auto check = allows ? std::make_shared<const CredentialsCheck>(std::move(allows)) : nullptr;
        std::lock_guard lock(basicAuthMutex_);
        basicAuth_ = std::move(check);
    }

    void ServeProbes(ProbeGate gate) { probes_ = std::move(gate); }
    void AddRoute(std::string path, Route answer) {
        for (PathRoute& route : routes_)
            if (route.path == path) {
                route.answer = std::move(answer);
                return;
            }
        const std::string_view kept = Keep(std::move(path));
        routes_.push_back(PathRoute{kept, std::move(answer), kept});
    }

    void AddRouteFamily(std::string prefix, Route answer) {
        const std::string_view label = Keep(prefix + "*");
        families_.push_back(PathRoute{Keep(std::move(prefix)), std::move(answer), label});
    }

    void ServeMetricsAt(std::string path) {
        routes_.front().path = routes_.front().label = Keep(std::move(path));
    }

    void SetResponseHeaders(ResponseHeaders headers) {
        auto shared = std::make_shared<const ResponseHeaders>(std::move(headers));
        std::lock_guard lock(responseHeadersMutex_);
        responseHeaders_ = std::move(shared);
    }

    void Close() {
        std::lock_guard lock(listenerMutex_);
        if (!listener_) return;
        StopListener(*listener_);
        listener_.reset();
        socket_.reset();
    }

    int Port() const { return port_; }

private:
    // A text that lives as long as the server, for the route table's views.
    std::string_view Keep(std::string text) {
        paths_.push_back(std::make_unique<std::string>(std::move(text)));
        return *paths_.back();
    }

    // The route's name in the metrics: the route table's, never the client's path.
    std::string_view RouteLabel(std::string_view path) const {
        if (path == kProbePath && probes_) return kProbePath;
        const PathRoute* route = RouteFor(path, routes_, families_);
        return route == nullptr ? kUnmatchedLabel : route->label;
    }

    // Counts the request's answer once, when one has been queued.
    static void CountAnswer(MHD_Connection* connection, RequestState& state) {
        if (state.counted) return;
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_HTTP_STATUS);
        if (info == nullptr || info->http_status == 0) return;
        state.counted = true;
        OwnHealthBoard::Process().CountHttpAnswer(state.routeLabel, info->http_status);
    }

    // A daemon on a copy of the listening socket: libmicrohttpd closes the socket it is given
    // when it fails to start, and the server's own must stay open for the daemon serving now.
    std::unique_ptr<Listener> StartListener(int socket, const std::optional<TlsSettings>& tls, std::string& problem) {
        const int copy = fcntl(socket, F_DUPFD_CLOEXEC, 0);
        if (copy < 0) {
            problem = SystemErrorText(errno);
            return nullptr;
        }
        auto listener = std::make_unique<Listener>();
        listener->server = this;
        // poll, not epoll: with epoll, libmicrohttpd 0.9.75 spins on a TLS handshake whose
        // client stalls after part of it (recv, EAGAIN, epoll_wait with no wait, again), a
        // core per stalled client until the idle time closes it.
        unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL | MHD_USE_ITC | MHD_USE_ERROR_LOG |
                         MHD_ALLOW_SUSPEND_RESUME;
        std::vector<MHD_OptionItem> options{
            {MHD_OPTION_LISTEN_SOCKET, copy, nullptr},
            {MHD_OPTION_THREAD_POOL_SIZE, limits_.threads, nullptr},
            {MHD_OPTION_CONNECTION_LIMIT, limits_.connections, nullptr},
            {MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits_.connectionsPerAddress, nullptr},
            {MHD_OPTION_CONNECTION_TIMEOUT, static_cast<intptr_t>(limits_.idleTime.count()), nullptr},
            {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(limits_.connectionMemory), nullptr},
            {MHD_OPTION_EXTERNAL_LOGGER, reinterpret_cast<intptr_t>(&OnLibraryMessage), listener.get()},
            {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&OnCompleted), listener.get()},
            {MHD_OPTION_URI_LOG_CALLBACK, reinterpret_cast<intptr_t>(&OnRequestLine), nullptr},
            {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&OnConnection), listener.get()},
        };
        if (tls) {
            // libmicrohttpd asks clients for a certificate only when it has CAs to check it by.
            if (tls->clientCaPem.empty() && tls->clientAuth != ClientAuth::NoClientCert &&
                tls->clientAuth != ClientAuth::RequestClientCert) {
                close(copy);
                problem = "client certificates are required, but no client_ca_file names whom to ask for";
                return nullptr;
            }
            flags |= MHD_USE_TLS;
            listener->tls = true;
            listener->clientCertificate = {tls->clientAuth, tls->clientAllowedSans};
            listener->certPem = tls->certPem;
            listener->keyPem = tls->keyPem;
            listener->clientCaPem = tls->clientCaPem;
            listener->priorities = TlsPriorities(*tls);
            options.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, listener->certPem.data()});
            options.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, listener->keyPem.data()});
            options.push_back({MHD_OPTION_HTTPS_PRIORITIES, 0, listener->priorities.data()});
            if (!listener->clientCaPem.empty())
                options.push_back({MHD_OPTION_HTTPS_MEM_TRUST, 0, listener->clientCaPem.data()});
        }
        options.push_back({MHD_OPTION_END, 0, nullptr});
        listener->daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &OnRequest, listener.get(), MHD_OPTION_ARRAY,
                                            options.data(), MHD_OPTION_END);
        if (listener->daemon == nullptr) {
            std::lock_guard lock(listener->logMutex);
            problem = listener->startLog.empty() ? "the HTTP server did not start" : listener->startLog;
            return nullptr;
        }
        listener->started = true;
        return listener;
    }

    // Takes no more connections, ends those it has and closes its copy of the socket. Probes
    // still waiting are answered 503 first.
    static void StopListener(Listener& listener) {
        {
            // The daemon's threads send the answers of the probes resumed here, unless it
            // stops first: it is given a moment for them.
            std::unique_lock lock(listener.suspendedMutex);
            listener.stopping = true;
            for (const auto& waiting : listener.suspended) waiting->Deliver(Stopping());
            listener.suspendedEnded.wait_for(lock, kProbesAnsweredAtStop, [&] { return listener.suspended.empty(); });
        }
        const MHD_socket copy = MHD_quiesce_daemon(listener.daemon);
        MHD_stop_daemon(listener.daemon);
        if (copy != MHD_INVALID_SOCKET) close(copy);
    }

    // libmicrohttpd's messages tell why it could not start; once it serves they are about
    // clients, which must not fill the journal, and are dropped.
    static void OnLibraryMessage(void* context, const char* format, va_list arguments) {
        auto& listener = *static_cast<Listener*>(context);
        if (listener.started) return;
        std::array<char, 512> text{};
        std::vsnprintf(text.data(), text.size(), format, arguments);
        std::string_view line(text.data());
        while (line.ends_with('\n') || line.ends_with('.')) line.remove_suffix(1);
        std::lock_guard lock(listener.logMutex);
        listener.startLog = line;
    }

    // Each connection is in the warden's book from its start to its end, under an id kept as
    // its socket context.
    static void OnConnection(void* context, MHD_Connection* connection, void** socketContext,
                             MHD_ConnectionNotificationCode code) {
        ConnectionWarden& warden = static_cast<Listener*>(context)->server->warden_;
        if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
            if (*socketContext != nullptr) warden.Closed(reinterpret_cast<std::uintptr_t>(*socketContext));
            return;
        }
        const MHD_ConnectionInfo* socket = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        const MHD_ConnectionInfo* address = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        if (socket == nullptr) return;
        try {
            const ConnectionBook::Id id =
                warden.Opened(address == nullptr ? nullptr : address->client_addr, socket->connect_fd);
            *socketContext = reinterpret_cast<void*>(static_cast<std::uintptr_t>(id));
        } catch (const std::exception&) {  // out of memory: the connection goes on without a deadline
        }
    }

    static std::optional<ConnectionBook::Id> WardenId(MHD_Connection* connection) {
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        if (info == nullptr || info->socket_context == nullptr) return std::nullopt;
        return reinterpret_cast<std::uintptr_t>(info->socket_context);
    }

    // Called with the request line's target as sent, before the library decodes it: the
    // request's state starts here, and ends in OnCompleted.
    static void* OnRequestLine(void*, const char* target, MHD_Connection*) {
        try {
            auto state = std::make_unique<RequestState>();
            state->target = target;
            return state.release();
        } catch (const std::exception&) {  // out of memory: OnRequest ends this connection
            return nullptr;
        }
    }

    static MHD_Result OnRequest(void* context, MHD_Connection* connection, const char* url, const char* method,
                                const char* version, const char* /*uploadData*/, std::size_t* uploadDataSize,
                                void** requestState) {
        auto* state = static_cast<RequestState*>(*requestState);
        if (state == nullptr) return MHD_NO;
        // A request is answered once the library has its (empty) body, so the connection may
        // carry more requests. No request here takes a body: one that announces one is
        // refused at once, before any of it is read, so none is waited for ("100 Continue"
        // is never sent), and the connection is closed after it.
        auto& listener = *static_cast<Listener*>(context);
        try {
            const MHD_Result result = listener.server->Handle(listener, connection, url, method, version, *state,
                                                              *uploadDataSize);
            CountAnswer(connection, *state);
            return result;
        } catch (const std::exception&) {  // out of memory: this connection ends, the others go on
            return MHD_NO;
        }
    }

    MHD_Result Handle(Listener& listener, MHD_Connection* connection, const char* url, const char* method,
                      const char* version, RequestState& state, std::size_t& uploadDataSize) {
        if (state.waiting) return Resumed(listener, connection, url, state);
        if (state.answered) {
            uploadDataSize = 0;
            return MHD_YES;
        }
        if (!state.headersRead) {
            state.headersRead = true;
            state.routeLabel = RouteLabel(url);
            if (const auto id = WardenId(connection)) warden_.HeadRead(*id);
            const std::optional<ShapeRefusal> refusal = RefusedShape(ShapeOf(connection, state, url, method, version));
            if (!refusal) return MHD_YES;
            state.answered = true;
            return QueueRefusal(connection, *refusal);
        }
        state.answered = true;
        return Answer(listener, connection, url, state);
    }

    static RequestShape ShapeOf(MHD_Connection* connection, const RequestState& state, const char* url,
                                const char* method, const char* version) {
        RequestShape shape;
        shape.method = method;
        shape.target = state.target;
        // libmicrohttpd 0.9.75 parses the request line in place: the target, a NUL where the
        // space was, the version. A target that ends sooner held a NUL byte of its own.
        shape.targetCut = version != nullptr && *version != '\0' && url + state.target.size() + 1 != version;
        std::pair<int, bool> counted{0, false};
        MHD_get_connection_values(
            connection, MHD_HEADER_KIND,
            [](void* out, MHD_ValueKind, const char* key, const char*) {
                auto& [lengths, chunked] = *static_cast<std::pair<int, bool>*>(out);
                if (strcasecmp(key, MHD_HTTP_HEADER_CONTENT_LENGTH) == 0) ++lengths;
                if (strcasecmp(key, MHD_HTTP_HEADER_TRANSFER_ENCODING) == 0) chunked = true;
                return MHD_YES;
            },
            &counted);
        shape.contentLengths = counted.first;
        shape.transferEncoding = counted.second;
        return shape;
    }

    static void OnCompleted(void* context, MHD_Connection* connection, void** requestState,
                            MHD_RequestTerminationCode) {
        std::unique_ptr<RequestState> state(static_cast<RequestState*>(*requestState));
        *requestState = nullptr;
        auto& listener = *static_cast<Listener*>(context);
        if (const auto id = WardenId(connection)) listener.server->warden_.Answered(*id);
        if (state) Unregister(listener, *state);
    }

    static void Unregister(Listener& listener, RequestState& state) {
        if (!state.waiting) return;
        {
            const std::lock_guard lock(listener.suspendedMutex);
            listener.suspended.erase(state.waiting->registered);
        }
        state.waiting.reset();
        listener.suspendedEnded.notify_all();
    }

    // Suspends the request's connection until the suspension is delivered, unless it is
    // already: true when suspended. Once the server stops, it is delivered its 503 instead.
    static bool Suspend(Listener& listener, MHD_Connection* connection, RequestState& state,
                        const std::shared_ptr<Suspension>& suspension) {
        const std::lock_guard registry(listener.suspendedMutex);
        const std::lock_guard lock(suspension->mutex);
        if (!suspension->Delivered() && listener.stopping) suspension->answer = Stopping();
        if (suspension->Delivered()) return false;
        suspension->suspended = true;
        state.waiting = Waiting{suspension, listener.suspended.insert(listener.suspended.end(), suspension)};
        MHD_suspend_connection(connection);
        return true;
    }

    // A suspended request, resumed: its answer goes out, or, its credentials judged, it goes on.
    MHD_Result Resumed(Listener& listener, MHD_Connection* connection, std::string_view path, RequestState& state) {
        const std::shared_ptr<Suspension> suspension = state.waiting->suspension;
        std::optional<bool> allowed;
        {
            const std::lock_guard lock(suspension->mutex);
            allowed = suspension->allowed;
        }
        if (!allowed) return QueueSuspensionAnswer(connection, *suspension);
        Unregister(listener, state);
        state.credentialsAllowed = allowed;
        return Answer(listener, connection, path, state);
    }

    // The refused shape's answer; the connection is closed after it, so that nothing the
    // request brought is read as another request.
    MHD_Result QueueRefusal(MHD_Connection* connection, const ShapeRefusal& refusal) {
        MHD_Response* response = MHD_create_response_from_buffer(
            refusal.text.size(), const_cast<char*>(refusal.text.data()), MHD_RESPMEM_PERSISTENT);
        if (response == nullptr) return MHD_NO;
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/plain; charset=utf-8");
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
        if (refusal.status == MHD_HTTP_METHOD_NOT_ALLOWED) MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
        return Queue(connection, refusal.status, response);
    }

    MHD_Result Answer(Listener& listener, MHD_Connection* connection, std::string_view path, RequestState& state) {
        if (listener.tls && !ClientCertificateAccepted(TlsSession(connection), listener.clientCertificate))
            return QueueShortAnswer(connection, MHD_HTTP_FORBIDDEN, "client certificate refused\n");
        if (!state.credentialsAllowed) {
            auto judged = std::make_shared<Suspension>();
            judged->connection = connection;
            JudgeCredentials(connection, judged);
            if (Suspend(listener, connection, state, judged)) return MHD_YES;
            {
                const std::lock_guard lock(judged->mutex);
                state.credentialsAllowed = judged->allowed;
            }
            if (!state.credentialsAllowed) return QueueSuspensionAnswer(connection, *judged);  // stopping
        }
        if (!*state.credentialsAllowed) {
            constexpr std::string_view kText = "credentials needed\n";
            MHD_Response* response = MHD_create_response_from_buffer(kText.size(), const_cast<char*>(kText.data()),
                                                                     MHD_RESPMEM_PERSISTENT);
            if (response == nullptr) return MHD_NO;
            AddConfiguredHeaders(response);
            const MHD_Result queued = MHD_queue_basic_auth_fail_response(connection, "kx70d", response);
            MHD_destroy_response(response);
            return queued;
        }
        const bool probe = path == kProbePath && probes_;
        if (probe) return AnswerProbe(listener, connection, state);
        const PathRoute* route = RouteFor(path, routes_, families_);
        if (route == nullptr) return QueueShortAnswer(connection, MHD_HTTP_NOT_FOUND, "not found\n");
        return QueueRoute(connection, path, route->answer);
    }

    // Hands the probe to the Prober. An answer given at once (a refusal) is queued at once;
    // else the connection is suspended until the answer comes, and queued when resumed.
    MHD_Result AnswerProbe(Listener& listener, MHD_Connection* connection, RequestState& state) {
        auto probe = std::make_shared<Suspension>();
        probe->connection = connection;
        probe->gzip = AcceptsGzip(AcceptEncoding(connection));
        probes_->Probe(ValueOrNothing(MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "target")),
                       ValueOrNothing(MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                                                  std::string(kScrapeTimeoutHeader).c_str())),
                       [probe](ProbeAnswer answer) { probe->Deliver(std::move(answer)); });
        if (Suspend(listener, connection, state, probe)) return MHD_YES;
        return QueueSuspensionAnswer(connection, *probe);
    }

    MHD_Result QueueSuspensionAnswer(MHD_Connection* connection, Suspension& probe) {
        std::optional<ProbeAnswer> answer;
        {
            const std::lock_guard lock(probe.mutex);
            answer = std::exchange(probe.answer, std::nullopt);
        }
        if (!answer) return MHD_NO;  // queued already
        return QueueText(connection, static_cast<unsigned>(answer->status), answer->contentType, std::move(answer->body),
                         probe.gzip);
    }

    static ProbeAnswer Stopping() {
        ProbeAnswer answer;
        answer.status = MHD_HTTP_SERVICE_UNAVAILABLE;
        answer.body = "kx70d is stopping\n";
        return answer;
    }

    // Has the request's credentials judged, at once or later from another thread.
    void JudgeCredentials(MHD_Connection* connection, const std::shared_ptr<Suspension>& judged) {
        std::shared_ptr<const CredentialsCheck> allows;
        {
            std::lock_guard lock(basicAuthMutex_);
            allows = basicAuth_;
        }
        if (!allows) return judged->Allow(true);
        const char* header = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_AUTHORIZATION);
        const std::optional<BasicCredentials> given = header ? ParseBasicAuthorization(header) : std::nullopt;
        if (!given) return judged->Allow(false);
        const MHD_ConnectionInfo* address = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        (*allows)(SourceAddressKey(address == nullptr ? nullptr : address->client_addr), given->user, given->password,
                  [judged](bool allowed) { judged->Allow(allowed); });
    }

    MHD_Result QueueRoute(MHD_Connection* connection, std::string_view path, const Route& route) {
        std::shared_ptr<const CollectorSnapshot> published = source_ ? source_() : nullptr;
        RouteAnswer answer = route({path, published ? *published : *kNoUnits, published != nullptr,
                                    [connection](const char* name) {
                                        return ConnectionValue(connection, MHD_GET_ARGUMENT_KIND, name);
                                    },
                                    [connection](const char* name) {
                                        return ConnectionValue(connection, MHD_HEADER_KIND, name);
                                    }});
        if (answer.pieces) return QueuePieces(connection, std::move(answer));
        const bool gzip = AcceptsGzip(AcceptEncoding(connection));
        if (gzip && answer.gzipped)
            return QueueText(connection, answer.status, answer.contentType, *answer.gzipped, true, answer.headers, true);
        return QueueText(connection, answer.status, answer.contentType, std::move(answer.body), gzip, answer.headers);
    }

    // A body produced piece by piece as the client takes it: chunked, never more than a piece
    // and the library's block held at once.
    MHD_Result QueuePieces(MHD_Connection* connection, RouteAnswer answer) {
        struct Pieces {
            std::function<bool(std::string&)> next;
            std::string pending;
            std::size_t sent = 0;
            bool more = true;
        };
        auto pieces = std::make_unique<Pieces>(Pieces{std::move(answer.pieces), {}, 0, true});
        const auto read = [](void* context, std::uint64_t, char* buffer, std::size_t room) -> ssize_t {
            auto& body = *static_cast<Pieces*>(context);
            try {
                while (body.sent == body.pending.size() && body.more) {
                    body.pending.clear();
                    body.sent = 0;
                    body.more = body.next(body.pending);
                }
            } catch (const std::exception&) {
                return MHD_CONTENT_READER_END_WITH_ERROR;
            }
            if (body.sent == body.pending.size()) return MHD_CONTENT_READER_END_OF_STREAM;
            const std::size_t count = std::min(room, body.pending.size() - body.sent);
            std::memcpy(buffer, body.pending.data() + body.sent, count);
            body.sent += count;
            return static_cast<ssize_t>(count);
        };
        MHD_Response* response = MHD_create_response_from_callback(
            MHD_SIZE_UNKNOWN, kPieceBlockBytes, read, pieces.get(),
            [](void* context) { delete static_cast<Pieces*>(context); });
        if (response == nullptr) return MHD_NO;
        pieces.release();  // the response's now
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.contentType.c_str());
        for (const auto& [name, value] : answer.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
        return Queue(connection, answer.status, response);
    }

    // A text answer, gzipped when asked, counted among the answers waiting for their clients.
    MHD_Result QueueText(MHD_Connection* connection, unsigned status, std::string_view contentType, std::string text,
                         bool gzip, const std::vector<std::pair<std::string, std::string>>& headers = {},
                         bool gzippedAlready = false) {
        auto page = std::make_unique<PendingPage>(PendingPage{std::move(text), &pendingBytes_});
        if (gzip && !gzippedAlready) page->body = GzipFast(page->body);
        const std::size_t size = page->body.size();
        const std::size_t waiting = pendingBytes_.fetch_add(size);
        if (waiting > 0 && waiting + size > limits_.pendingAnswerBytes) {
            pendingBytes_.fetch_sub(size);
            return QueueShortAnswer(connection, MHD_HTTP_SERVICE_UNAVAILABLE, "too many answers waiting\n",
                                    MHD_HTTP_HEADER_RETRY_AFTER, "1");
        }
        const char* body = page->body.data();
        MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
            size, const_cast<char*>(body), &ReleasePage, page.get());
        if (response == nullptr) {
            pendingBytes_.fetch_sub(size);
            return MHD_NO;
        }
        page.release();  // the response's now
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, std::string(contentType).c_str());
        MHD_add_response_header(response, MHD_HTTP_HEADER_VARY, MHD_HTTP_HEADER_ACCEPT_ENCODING);
        if (gzip) MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_ENCODING, "gzip");
        for (const auto& [name, value] : headers) MHD_add_response_header(response, name.c_str(), value.c_str());
        return Queue(connection, status, response);
    }

    // The headers of http_server_config, on every answer.
    void AddConfiguredHeaders(MHD_Response* response) {
        std::shared_ptr<const ResponseHeaders> headers;
        {
            std::lock_guard lock(responseHeadersMutex_);
            headers = responseHeaders_;
        }
        for (const auto& [name, value] : *headers) MHD_add_response_header(response, name.c_str(), value.c_str());
    }

    // Queues the response with the configured headers, and lets it go.
    MHD_Result Queue(MHD_Connection* connection, unsigned status, MHD_Response* response) {
        AddConfiguredHeaders(response);
        const MHD_Result queued = MHD_queue_response(connection, status, response);
        MHD_destroy_response(response);
        return queued;
    }

    MHD_Result QueueShortAnswer(MHD_Connection* connection, unsigned status, std::string_view text,
                                std::string_view header = {}, std::string_view value = {}) {
        MHD_Response* response =
            MHD_create_response_from_buffer(text.size(), const_cast<char*>(text.data()), MHD_RESPMEM_PERSISTENT);
        if (response == nullptr) return MHD_NO;
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/plain; charset=utf-8");
        if (!header.empty()) MHD_add_response_header(response, header.data(), value.data());
        return Queue(connection, status, response);
    }

    static inline const auto kNoUnits = std::make_shared<const CollectorSnapshot>();

    SnapshotSource source_;
    ServerLimits limits_;
    std::mutex listenerMutex_;
    std::unique_ptr<UniqueFd> socket_;  // listening; each daemon takes connections from a copy of it
    std::unique_ptr<Listener> listener_;
    int port_ = 0;
    std::atomic<std::size_t> pendingBytes_{0};
    std::mutex responseHeadersMutex_;
    std::shared_ptr<const ResponseHeaders> responseHeaders_ = std::make_shared<const ResponseHeaders>();
    std::mutex basicAuthMutex_;
    std::shared_ptr<const CredentialsCheck> basicAuth_;
    std::optional<ProbeGate> probes_;
    std::vector<PathRoute> routes_{kRoutes.begin(), kRoutes.end()};
    std::vector<PathRoute> families_;                  // asked when no route has the path itself
    std::vector<std::unique_ptr<std::string>> paths_;  // where the paths given to routes_ and families_ live
    ConnectionWarden warden_;  // the daemons that call it stop in ~Server, before it goes
};

MetricsServer::MetricsServer(SnapshotSource source, ServerLimits limits)
    : server_(std::make_unique<Server>(std::move(source), limits)) {}

MetricsServer::~MetricsServer() { Stop(); }

std::string MetricsServer::Start(const std::string& host, int port, const std::optional<TlsSettings>& tls) {
    return server_->Listen(host, port, tls);
}

std::string MetricsServer::ChangeTls(const std::optional<TlsSettings>& tls) { return server_->ChangeTls(tls); }

void MetricsServer::SetBasicAuth(CredentialsCheck allows) { server_->SetBasicAuth(std::move(allows)); }

void MetricsServer::ServeProbes(ProbeGate gate) { server_->ServeProbes(std::move(gate)); }

void MetricsServer::AddRoute(std::string path, Route answer) { server_->AddRoute(std::move(path), std::move(answer)); }

void MetricsServer::AddRouteFamily(std::string prefix, Route answer) {
    server_->AddRouteFamily(std::move(prefix), std::move(answer));
}

void MetricsServer::ServeMetricsAt(std::string path) { server_->ServeMetricsAt(std::move(path)); }

void MetricsServer::SetResponseHeaders(ResponseHeaders headers) { server_->SetResponseHeaders(std::move(headers)); }

void MetricsServer::Stop() { server_->Close(); }

int MetricsServer::Port() const { return server_->Port(); }

}  // namespace kx70
