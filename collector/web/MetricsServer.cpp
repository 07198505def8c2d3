#include "collector/web/MetricsServer.h"

#include <cstdint>
#include <mutex>
#include <variant>
#include <vector>

#include "collector/metrics/MetricsExposition.h"
#include "collector/metrics/OpenMetrics.h"
#include "collector/metrics/StatusPage.h"
#include "collector/model/OwnHealth.h"
#include "collector/web/BasicAuth.h"
#include "collector/web/ConnectionWarden.h"
#include "collector/web/DeferredAnswer.h"
#include "collector/web/HttpAnswers.h"
#include "collector/web/HttpDaemon.h"
#include "collector/web/RequestValues.h"
#include "collector/web/RouteTable.h"

namespace kx70 {
namespace {

constexpr std::string_view kPlainText = "text/plain; charset=utf-8";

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

constexpr std::string_view kMetricsPath = "/metrics";

std::optional<ConnectionBook::Id> WardenId(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    if (info == nullptr || info->socket_context == nullptr) return std::nullopt;
    return reinterpret_cast<std::uintptr_t>(info->socket_context);
}

// One request, from its request line to its end.
struct RequestState {
    std::string target;  // as sent, up to the first NUL
    bool headersRead = false;
    bool answered = false;
    std::optional<bool> credentialsAllowed;  // once judged
    // What it waits for, from before it is asked until the request goes on or ends.
    std::shared_ptr<Deferral> deferral;
    std::optional<SuspendedRequests::Entries::iterator> waiting;
    bool suspended = false;  // its connection, until resumed
    std::string_view routeLabel;  // once the headers are read
    bool counted = false;         // its answer, in the metrics
};

}  // namespace

class MetricsServer::Server final : public HttpDaemon::Handler {
public:
    Server(SnapshotSource source, ServerLimits limits)
        : source_(std::move(source)),
          answers_(limits.pendingAnswerBytes),
          warden_(limits.requestHeadTime, limits.connections - std::min(limits.connections, limits.roomKeptForNewcomers)),
          daemon_(limits, *this) {
        // Each route one line, the metrics first (their path may be another); the status page
        // links to them. The metrics' path is settled before the server starts, and read only
        // after.
        routes_.Add(std::string(kMetricsPath), Route(&Exposition));
        routes_.Add("/-/healthy", Route(&Healthy));
        routes_.Add("/-/ready", Route(&Ready));
        const auto statusPage = [this](const RouteRequest& request) {
            return Text(MHD_HTTP_OK, kStatusPageContentType, RenderStatusPage(request.snapshot, metricsPath_));
        };
        routes_.Add("/", Route(statusPage));
        routes_.Add("/status", Route(statusPage));
    }
    ~Server() { daemon_.Stop(); }

    HttpDaemon& Daemon() { return daemon_; }
    const HttpDaemon& Daemon() const { return daemon_; }
    HttpAnswers& Answers() { return answers_; }

    void SetBasicAuth(CredentialsCheck allows) {
        auto check = allows ? std::make_shared<const CredentialsCheck>(std::move(allows)) : nullptr;
        const std::lock_guard lock(basicAuthMutex_);
        basicAuth_ = std::move(check);
    }

    RouteTable& Routes() { return routes_; }

    void ServeMetricsAt(std::string path) {
        routes_.Move(metricsPath_, path);
        metricsPath_ = std::move(path);
    }

private:
    // Each connection is in the warden's book from its start to its end, under an id kept as
    // its socket context.
    void ConnectionOpened(MHD_Connection* connection, void** socketContext) override {
        const MHD_ConnectionInfo* socket = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        if (socket == nullptr) return;
        const ConnectionBook::Id id = warden_.Opened(ClientAddress(connection), socket->connect_fd);
        *socketContext = reinterpret_cast<void*>(static_cast<std::uintptr_t>(id));
    }

    void ConnectionClosed(void* socketContext) override {
        if (socketContext != nullptr) warden_.Closed(reinterpret_cast<std::uintptr_t>(socketContext));
    }

    void* RequestStarted(const char* target) override {
        auto state = std::make_unique<RequestState>();
        state->target = target;
        return state.release();
    }

    // A request is answered once the library has its (empty) body, so the connection may
    // carry more requests. No request here takes a body: one that announces one is refused
    // at once, before any of it is read, so none is waited for ("100 Continue" is never
    // sent), and the connection is closed after it.
    MHD_Result Request(DaemonServing& serving, MHD_Connection* connection, const char* url, const char* method,
                       const char* version, std::size_t& uploadDataSize, void* requestState) override {
        auto& state = *static_cast<RequestState*>(requestState);
        const MHD_Result result = Handle(serving, connection, url, method, version, state, uploadDataSize);
        CountAnswer(connection, state);
        return result;
    }

    void RequestEnded(DaemonServing& serving, MHD_Connection* connection, void* requestState) override {
        const std::unique_ptr<RequestState> state(static_cast<RequestState*>(requestState));
        if (const auto id = WardenId(connection)) warden_.Answered(*id);
        if (state) StopWaiting(serving, *state);
    }

    MHD_Result Handle(DaemonServing& serving, MHD_Connection* connection, const char* url, const char* method,
                      const char* version, RequestState& state, std::size_t& uploadDataSize) {
        if (state.suspended) {
            state.suspended = false;
            return Proceed(serving, connection, url, state);
        }
        if (state.answered) {
            uploadDataSize = 0;
            return MHD_YES;
        }
        if (!state.headersRead) {
            state.headersRead = true;
            state.routeLabel = routes_.Label(url);
            if (const auto id = WardenId(connection)) warden_.HeadRead(*id);
            const std::optional<ShapeRefusal> refusal =
                RefusedShape(ShapeOf(connection, state.target, url, method, version));
            if (!refusal) return MHD_YES;
            state.answered = true;
            return answers_.QueueRefusal(connection, *refusal);
        }
        state.answered = true;
        return Answer(serving, connection, url, state);
    }

    MHD_Result Answer(DaemonServing& serving, MHD_Connection* connection, std::string_view path, RequestState& state) {
        if (serving.tls && !ClientCertificateAccepted(TlsSession(connection), serving.clientCertificate))
            return answers_.QueueShortAnswer(connection, MHD_HTTP_FORBIDDEN, "client certificate refused\n");
        if (!state.credentialsAllowed) {
            auto judged = std::make_shared<Deferral>();
            Expect(serving, state, judged);
            JudgeCredentials(connection, judged);
            return Wait(connection, state) ? MHD_YES : Proceed(serving, connection, path, state);
        }
        if (!*state.credentialsAllowed) return answers_.QueueCredentialsNeeded(connection);
        const RouteTable::Entry* route = routes_.Find(path);
        if (route == nullptr) return answers_.QueueShortAnswer(connection, MHD_HTTP_NOT_FOUND, "not found\n");
        std::shared_ptr<const CollectorSnapshot> published = source_ ? source_() : nullptr;
        const RouteRequest request{
            path, published ? *published : *kNoUnits, published != nullptr,
            [connection](const char* name) { return ConnectionValue(connection, MHD_GET_ARGUMENT_KIND, name); },
            [connection](const char* name) { return ConnectionValue(connection, MHD_HEADER_KIND, name); }};
        if (const auto* now = std::get_if<Route>(&route->answer))
            return answers_.QueueRouteAnswer(connection, (*now)(request));
        // An answer given at once is queued at once; else the connection waits for it.
        auto later = std::make_shared<Deferral>();
        Expect(serving, state, later);
        std::get<DeferredRoute>(route->answer)(request, AnswerInto(later));
        return Wait(connection, state) ? MHD_YES : QueueDeferred(connection, *later);
    }

    // Has the request's credentials judged, at once or later from another thread.
    void JudgeCredentials(MHD_Connection* connection, const std::shared_ptr<Deferral>& judged) {
        std::shared_ptr<const CredentialsCheck> allows;
        {
            const std::lock_guard lock(basicAuthMutex_);
            allows = basicAuth_;
        }
        if (!allows) return judged->GiveVerdict(true);
        const std::optional<std::string_view> header =
            ConnectionValue(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_AUTHORIZATION);
        const std::optional<BasicCredentials> given = header ? ParseBasicAuthorization(*header) : std::nullopt;
        if (!given) return judged->GiveVerdict(false);
        (*allows)(SourceAddressKey(ClientAddress(connection)), given->user, given->password,
                  [judged](bool allowed) { judged->GiveVerdict(allowed); });
    }

    // The request will wait for the deferral: registered before whatever gives it is asked, so
    // that a stop meanwhile waits for the request's answer to go out.
    static void Expect(DaemonServing& serving, RequestState& state, const std::shared_ptr<Deferral>& deferral) {
        state.waiting = serving.suspended.Enter(deferral);
        state.deferral = deferral;
    }

    // Suspends the request's connection until its deferral is given what it waits for, unless
    // it has it already: true when suspended.
    static bool Wait(MHD_Connection* connection, RequestState& state) {
        state.suspended = SuspendedRequests::Suspend(connection, *state.deferral);
        return state.suspended;
    }

    static void StopWaiting(DaemonServing& serving, RequestState& state) {
        if (!state.waiting) return;
        serving.suspended.Forget(*state.waiting);
        state.waiting.reset();
    }

    // What the request waited for has come: its answer goes out, or, its credentials judged,
    // it goes on.
    MHD_Result Proceed(DaemonServing& serving, MHD_Connection* connection, std::string_view path, RequestState& state) {
        const std::shared_ptr<Deferral> deferral = state.deferral;
        const std::optional<bool> allowed = deferral->Verdict();
        if (!allowed) return QueueDeferred(connection, *deferral);  // a route's answer, or stopping
        StopWaiting(serving, state);
        state.credentialsAllowed = allowed;
        return Answer(serving, connection, path, state);
    }

    MHD_Result QueueDeferred(MHD_Connection* connection, Deferral& deferral) {
        std::optional<RouteAnswer> answer = deferral.TakeAnswer();
        if (!answer) return MHD_NO;  // queued already
        return answers_.QueueRouteAnswer(connection, std::move(*answer));
    }

    // Counts the request's answer once, when one has been queued.
    static void CountAnswer(MHD_Connection* connection, RequestState& state) {
        if (state.counted) return;
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_HTTP_STATUS);
        if (info == nullptr || info->http_status == 0) return;
        state.counted = true;
        OwnHealthBoard::Process().CountHttpAnswer(state.routeLabel, info->http_status);
    }

    static inline const auto kNoUnits = std::make_shared<const CollectorSnapshot>();

    SnapshotSource source_;
    HttpAnswers answers_;
    std::mutex basicAuthMutex_;
    std::shared_ptr<const CredentialsCheck> basicAuth_;
    RouteTable routes_;
    std::string metricsPath_{kMetricsPath};
    ConnectionWarden warden_;
    HttpDaemon daemon_;  // last: its threads call everything above, and stop first
};

MetricsServer::MetricsServer(SnapshotSource source, ServerLimits limits)
    : server_(std::make_unique<Server>(std::move(source), limits)) {}

MetricsServer::~MetricsServer() { Stop(); }

std::string MetricsServer::Start(const std::string& host, int port, const std::optional<TlsSettings>& tls) {
    return server_->Daemon().Listen(host, port, tls);
}

std::string MetricsServer::ChangeTls(const std::optional<TlsSettings>& tls) { return server_->Daemon().ChangeTls(tls); }

void MetricsServer::SetBasicAuth(CredentialsCheck allows) { server_->SetBasicAuth(std::move(allows)); }

void MetricsServer::SetResponseHeaders(ResponseHeaders headers) {
    server_->Answers().SetConfiguredHeaders(std::move(headers));
}

void MetricsServer::ServeMetricsAt(std::string path) { server_->ServeMetricsAt(std::move(path)); }

void MetricsServer::AddRoute(std::string path, Route answer) { server_->Routes().Add(std::move(path), std::move(answer)); }

void MetricsServer::AddDeferredRoute(std::string path, DeferredRoute answer) {
    server_->Routes().Add(std::move(path), std::move(answer));
}

void MetricsServer::AddRouteFamily(std::string prefix, Route answer) {
    server_->Routes().AddFamily(std::move(prefix), std::move(answer));
}

void MetricsServer::Stop() { server_->Daemon().Stop(); }

int MetricsServer::Port() const { return server_->Daemon().Port(); }

}  // namespace kx70
