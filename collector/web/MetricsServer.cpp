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

#include "platform/Errors.h"
#include "collector/web/GzipEncoding.h"
#include "collector/metrics/MetricsExposition.h"
#include "collector/metrics/StatusPage.h"
#include "platform/ListenAddress.h"
#include "platform/UniqueFd.h"

namespace kx70 {
namespace {

// Connections the kernel holds for us while every slot is taken.
constexpr int kListenBacklog = 128;

constexpr std::string_view kProbePath = "/probe";
// At a stop, the time the probes still waiting have to take their 503.
constexpr std::chrono::seconds kProbesAnsweredAtStop{2};

struct Route {
    std::string_view path;
    std::string_view contentType;
    std::string (*render)(const CollectorSnapshot&);
};

constexpr std::array kRoutes{
    Route{"/metrics", kExpositionContentType, &RenderExposition},
    Route{"/", kStatusPageContentType, &RenderStatusPage},
    Route{"/status", kStatusPageContentType, &RenderStatusPage},
};

// Pieces of a streamed answer are made as libmicrohttpd asks for room to send.
constexpr std::size_t kStreamBlockBytes = 64 * 1024;

struct StreamInFlight {
    std::function<std::string()> next;
    std::string piece;
    std::size_t sent = 0;
};

ssize_t ReadStream(void* context, std::uint64_t /*position*/, char* buffer, std::size_t room) {
    auto& stream = *static_cast<StreamInFlight*>(context);
    try {
        if (stream.sent == stream.piece.size()) {
            stream.piece = stream.next();
            stream.sent = 0;
            if (stream.piece.empty()) return MHD_CONTENT_READER_END_OF_STREAM;
        }
    } catch (const std::exception&) {
        return MHD_CONTENT_READER_END_WITH_ERROR;
    }
    const std::size_t size = std::min(room, stream.piece.size() - stream.sent);
    std::memcpy(buffer, stream.piece.data() + stream.sent, size);
    stream.sent += size;
    return static_cast<ssize_t>(size);
}

void ReleaseStream(void* context) { delete static_cast<StreamInFlight*>(context); }


const Route* RouteFor(std::string_view path) {
    for (const Route& route : kRoutes)
        if (route.path == path) return &route;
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

MHD_Result QueueShortAnswer(MHD_Connection* connection, unsigned status, std::string_view text,
                            std::string_view header = {}, std::string_view value = {}) {
    MHD_Response* response =
        MHD_create_response_from_buffer(text.size(), const_cast<char*>(text.data()), MHD_RESPMEM_PERSISTENT);
    if (response == nullptr) return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/plain; charset=utf-8");
    if (!header.empty()) MHD_add_response_header(response, header.data(), value.data());
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return queued;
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

bool BringsBody(MHD_Connection* connection) {
    const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    return MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING) != nullptr ||
           (length != nullptr && std::string_view(length).find_first_not_of('0') != std::string_view::npos);
}

// Whether the TLS client's certificate is what the settings ask: given when required, and
// signed by one of the client CAs when it must be verified.
bool ClientCertificateAccepted(MHD_Connection* connection, ClientAuth clientAuth) {
    if (clientAuth == ClientAuth::NoClientCert || clientAuth == ClientAuth::RequestClientCert) return true;
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_GNUTLS_SESSION);
    if (info == nullptr) return false;
    const auto session = static_cast<gnutls_session_t>(info->tls_session);
    unsigned count = 0;
    const bool given = gnutls_certificate_get_peers(session, &count) != nullptr && count > 0;
    if (!given)
        return clientAuth != ClientAuth::RequireAnyClientCert && clientAuth != ClientAuth::RequireAndVerifyClientCert;
    if (clientAuth == ClientAuth::RequireAnyClientCert) return true;
    unsigned status = 0;
    return gnutls_certificate_verify_peers2(session, &status) == GNUTLS_E_SUCCESS && status == 0;
}

bool IsReadMethod(std::string_view method) { return method == MHD_HTTP_METHOD_GET || method == MHD_HTTP_METHOD_HEAD; }

std::optional<std::string_view> ValueOrNothing(const char* value) {
    return value == nullptr ? std::nullopt : std::optional<std::string_view>(value);
}

std::optional<std::string_view> ConnectionValue(MHD_Connection* connection, MHD_ValueKind kind, const char* name) {
    return ValueOrNothing(MHD_lookup_connection_value(connection, kind, name));
}

// A probe's answer on its way to the connection that asked for it. The connection is
// suspended while the Prober reads, and resumed by whichever comes first: the answer, or the
// server stopping.
struct ProbeInFlight {
    std::mutex mutex;
    MHD_Connection* connection = nullptr;
    bool suspended = false;
    bool gzip = false;
    std::optional<ProbeAnswer> answer;

    // From the Prober's thread, or the asking one when refused at once.
    void Deliver(ProbeAnswer given) {
        const std::lock_guard lock(mutex);
        if (answer) return;
        answer = std::move(given);
        if (std::exchange(suspended, false)) MHD_resume_connection(connection);
    }
};

}  // namespace

class MetricsServer::Server {
    // One libmicrohttpd daemon on the listening socket, with what its requests need to know of
    // its settings. A change of TLS settings starts a new one beside it.
    struct Listener {
        Server* server = nullptr;
        MHD_Daemon* daemon = nullptr;
        bool tls = false;
        ClientAuth clientAuth = ClientAuth::NoClientCert;
        std::string certPem, keyPem, clientCaPem, priorities;  // kept while the daemon runs
        std::atomic<bool> started{false};
        std::mutex logMutex;
        std::string startLog;  // libmicrohttpd's last word while it started
        // Probes whose connections wait, suspended: libmicrohttpd stops only once they are
        // resumed. Once stopping, no more are suspended.
        std::mutex probesMutex;
        std::condition_variable probesEnded;
        std::list<std::shared_ptr<ProbeInFlight>> probes;
        bool stopping = false;
    };

    // The request state of a probe's connection while it waits, and until its request ends.
    struct WaitingProbe {
        std::shared_ptr<ProbeInFlight> probe;
        std::list<std::shared_ptr<ProbeInFlight>>::iterator registered;
    };

public:
    Server(SnapshotSource source, ServerLimits limits) : source_(std::move(source)), limits_(limits) {}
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
    void ServeRoutes(WebRoutes routes) { routes_ = std::move(routes); }

    void Close() {
        std::lock_guard lock(listenerMutex_);
        if (!listener_) return;
        StopListener(*listener_);
        listener_.reset();
        socket_.reset();
    }

    int Port() const { return port_; }

private:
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
            listener->clientAuth = tls->clientAuth;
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
            std::unique_lock lock(listener.probesMutex);
            listener.stopping = true;
            for (const auto& probe : listener.probes) probe->Deliver(Stopping());
            listener.probesEnded.wait_for(lock, kProbesAnsweredAtStop, [&] { return listener.probes.empty(); });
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

    static MHD_Result OnRequest(void* context, MHD_Connection* connection, const char* url, const char* method,
                                const char* /*version*/, const char* /*uploadData*/, std::size_t* uploadDataSize,
                                void** requestState) {
        // A request without a body is answered once the library has its (empty) body, so
        // the connection may carry more requests. No request here takes a body: one that
        // brings one is answered at once, before any of it is read, so none is waited for
        // ("100 Continue" is never sent), and the library closes the connection after it.
        if (*requestState == &answered) {
            *uploadDataSize = 0;
            return MHD_YES;
        }
        auto& listener = *static_cast<Listener*>(context);
        try {
            if (*requestState != nullptr && *requestState != &headersRead)  // a probe, resumed
                return listener.server->QueueProbeAnswer(connection, *static_cast<WaitingProbe*>(*requestState)->probe);
            if (*requestState == nullptr) {
                *requestState = &headersRead;
                if (!BringsBody(connection)) return MHD_YES;
            }
            *requestState = &answered;
            return listener.server->Answer(listener, connection, url, method, requestState);
        } catch (const std::exception&) {  // out of memory: this connection ends, the others go on
            return MHD_NO;
        }
    }

    // Markers of a request's state: its headers read, or its answer queued. Any other state
    // is a WaitingProbe.
    static inline int headersRead;
    static inline int answered;

    static void OnCompleted(void* context, MHD_Connection*, void** requestState, MHD_RequestTerminationCode) {
        if (*requestState == nullptr || *requestState == &headersRead || *requestState == &answered) return;
        auto* waiting = static_cast<WaitingProbe*>(*requestState);
        auto& listener = *static_cast<Listener*>(context);
        {
            const std::lock_guard lock(listener.probesMutex);
            listener.probes.erase(waiting->registered);
        }
        listener.probesEnded.notify_all();
        delete waiting;
        *requestState = nullptr;
    }

    MHD_Result Answer(Listener& listener, MHD_Connection* connection, std::string_view path, std::string_view method,
                      void** requestState) {
        if (listener.tls && !ClientCertificateAccepted(connection, listener.clientAuth))
            return QueueShortAnswer(connection, MHD_HTTP_FORBIDDEN, "client certificate refused\n");
        if (!Authorized(connection)) {
            constexpr std::string_view kText = "credentials needed\n";
            MHD_Response* response = MHD_create_response_from_buffer(kText.size(), const_cast<char*>(kText.data()),
                                                                     MHD_RESPMEM_PERSISTENT);
            if (response == nullptr) return MHD_NO;
            const MHD_Result queued = MHD_queue_basic_auth_fail_response(connection, "kx70d", response);
            MHD_destroy_response(response);
            return queued;
        }
        if (routes_ && IsReadMethod(method)) {
            const WebRequest request{
                path, [connection](const char* name) { return ConnectionValue(connection, MHD_GET_ARGUMENT_KIND, name); },
                [connection](const char* name) { return ConnectionValue(connection, MHD_HEADER_KIND, name); }};
            if (std::optional<WebAnswer> answer = routes_(request))
                return QueueAnswer(connection, std::move(*answer), AcceptsGzip(AcceptEncoding(connection)));
        }
        const Route* route = RouteFor(path);
        const bool probe = path == kProbePath && probes_;
        if (route == nullptr && !probe) return QueueShortAnswer(connection, MHD_HTTP_NOT_FOUND, "not found\n");
        if (!IsReadMethod(method))
            return QueueShortAnswer(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "only GET and HEAD\n", MHD_HTTP_HEADER_ALLOW,
                                    "GET, HEAD");
        if (probe) return AnswerProbe(listener, connection, requestState);
        return QueuePage(connection, *route, AcceptsGzip(AcceptEncoding(connection)));
    }

    // Hands the probe to the Prober. An answer given at once (a refusal) is queued at once;
    // else the connection is suspended until the answer comes, and queued when resumed.
    MHD_Result AnswerProbe(Listener& listener, MHD_Connection* connection, void** requestState) {
        auto probe = std::make_shared<ProbeInFlight>();
        probe->connection = connection;
        probe->gzip = AcceptsGzip(AcceptEncoding(connection));
        auto waiting = std::make_unique<WaitingProbe>();
        waiting->probe = probe;
        probes_->Probe(ValueOrNothing(MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "target")),
                       ValueOrNothing(MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                                                  std::string(kScrapeTimeoutHeader).c_str())),
                       [probe](ProbeAnswer answer) { probe->Deliver(std::move(answer)); });
        {
            const std::lock_guard registry(listener.probesMutex);
            const std::lock_guard lock(probe->mutex);
            if (!probe->answer && listener.stopping) probe->answer = Stopping();
            if (!probe->answer) {
                probe->suspended = true;
                waiting->registered = listener.probes.insert(listener.probes.end(), probe);
                *requestState = waiting.release();
                MHD_suspend_connection(connection);
                return MHD_YES;
            }
        }
        return QueueProbeAnswer(connection, *probe);
    }

    MHD_Result QueueProbeAnswer(MHD_Connection* connection, ProbeInFlight& probe) {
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

    bool Authorized(MHD_Connection* connection) {
        std::shared_ptr<const CredentialsCheck> allows;
        {
            std::lock_guard lock(basicAuthMutex_);
            allows = basicAuth_;
        }
        if (!allows) return true;
        char* password = nullptr;
        char* user = MHD_basic_auth_get_username_password(connection, &password);
        const bool allowed = user != nullptr && password != nullptr && (*allows)(user, password);
        MHD_free(user);
        MHD_free(password);
        return allowed;
    }

    MHD_Result QueuePage(MHD_Connection* connection, const Route& route, bool gzip) {
        return QueueText(connection, MHD_HTTP_OK, route.contentType, route.render(*Snapshot()), gzip);
    }

    // A route's answer: a text as any page, or a stream made a piece at a time (not gzipped,
    // not counted among the pages waiting: it holds one piece at a time).
    MHD_Result QueueAnswer(MHD_Connection* connection, WebAnswer answer, bool gzip) {
        if (!answer.stream)
            return gzip && answer.gzipped
                       ? QueueText(connection, answer.status, answer.contentType, *answer.gzipped, true, answer.headers,
                                   true)
                       : QueueText(connection, answer.status, answer.contentType, std::move(answer.body), gzip,
                                   answer.headers);
        auto stream = std::make_unique<StreamInFlight>(StreamInFlight{std::move(answer.stream), {}, 0});
        MHD_Response* response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, kStreamBlockBytes, &ReadStream,
                                                                   stream.get(), &ReleaseStream);
        if (response == nullptr) return MHD_NO;
        stream.release();  // the response's now
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.contentType.c_str());
        for (const auto& [name, value] : answer.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
        const MHD_Result queued = MHD_queue_response(connection, answer.status, response);
        MHD_destroy_response(response);
        return queued;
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
        const MHD_Result queued = MHD_queue_response(connection, status, response);
        MHD_destroy_response(response);
        return queued;
    }

    std::shared_ptr<const CollectorSnapshot> Snapshot() const {
        static const auto kNoUnits = std::make_shared<const CollectorSnapshot>();
        std::shared_ptr<const CollectorSnapshot> snapshot = source_ ? source_() : nullptr;
        return snapshot ? snapshot : kNoUnits;
    }

    SnapshotSource source_;
    ServerLimits limits_;
    std::mutex listenerMutex_;
    std::unique_ptr<UniqueFd> socket_;  // listening; each daemon takes connections from a copy of it
    std::unique_ptr<Listener> listener_;
    int port_ = 0;
    std::atomic<std::size_t> pendingBytes_{0};
    std::mutex basicAuthMutex_;
    std::shared_ptr<const CredentialsCheck> basicAuth_;
    std::optional<ProbeGate> probes_;
    WebRoutes routes_;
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

void MetricsServer::ServeRoutes(WebRoutes routes) { server_->ServeRoutes(std::move(routes)); }

void MetricsServer::Stop() { server_->Close(); }

int MetricsServer::Port() const { return server_->Port(); }

}  // namespace kx70
