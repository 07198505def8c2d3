/*
 * Answers HTTP requests on libmicrohttpd's threads, rendering the current snapshot afresh for each
 * page. The library calls OnRequest, which works out how far the request has got; Answer then
 * picks a route, and QueuePage renders, compresses and counts the page before handing it over. The
 * threads share the snapshot source, the limits and the byte counter pendingBytes_, which goes up
 * in QueuePage and down in ReleasePage once the library is done with a page. The daemon must
 * therefore stop before the counter is destroyed, which the destructor's call to Close ensures.
 */
#include "collector/metrics/MetricsServer.h"

#include <microhttpd.h>
#include <strings.h>

#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string_view>

#include "collector/Journal.h"
#include "collector/metrics/GzipEncoding.h"
#include "collector/metrics/MetricsExposition.h"
#include "collector/metrics/StatusPage.h"
#include "platform/ListenAddress.h"
#include "platform/UniqueFd.h"

namespace kx70 {
namespace {

// Connections the kernel holds for us while every slot is taken.
constexpr int kListenBacklog = 128;

struct Route {
    std::string_view path;
    std::string_view contentType;
    std::string (*render)(const CollectorSnapshot&);
};

constexpr std::array kRoutes{
    Route{"/metrics", kExpositionContentType, &RenderExposition},
    Route{"/", kStatusPageContentType, &RenderStatusPage},
};

// Paths are compared whole and with case, so "/metrics/" finds no route and yields null, which
// Answer turns into a 404. libmicrohttpd splits off the query string beforehand, so "/metrics?x=1"
// still matches.
const Route* RouteFor(std::string_view path) {
    for (const Route& route : kRoutes)
        if (route.path == path) return &route;
    return nullptr;
}

// A page handed to libmicrohttpd, counted among the bytes waiting for their clients until
// the library lets it go.
struct PendingPage {
    // The response reads these bytes in place, so the string must not change or move once its
    // address has gone to the library.
    std::string body;
    // Points at the server's counter, because the release callback is given the page and not the
    // server.
    std::atomic<std::size_t>* pendingBytes;
};

// Runs as the response's free callback when its last reference goes. The size subtracted must be
// the one QueuePage added, or the count would drift with each answer.
void ReleasePage(void* page) {
    auto* pending = static_cast<PendingPage*>(page);
    pending->pendingBytes->fetch_sub(pending->body.size());
    delete pending;
}

// Sends a fixed text with a status and at most one extra header. The library keeps a pointer to
// the text without copying it (MHD_RESPMEM_PERSISTENT), so the text must outlive the response, as
// string literals do. header and value are passed on as C strings and must end in a NUL.
MHD_Result QueueShortAnswer(MHD_Connection* connection, unsigned status, std::string_view text,
                            std::string_view header = {}, std::string_view value = {}) {
    MHD_Response* response =
        MHD_create_response_from_buffer(text.size(), const_cast<char*>(text.data()), MHD_RESPMEM_PERSISTENT);
    if (response == nullptr) return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/plain; charset=utf-8");
    if (!header.empty()) MHD_add_response_header(response, header.data(), value.data());
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    // Gives up only this function's reference; a queued response is kept by the connection until
    // it has been sent.
    MHD_destroy_response(response);
    return queued;
}

// Every Accept-Encoding header of the request, joined as one list.
std::string AcceptEncoding(MHD_Connection* connection) {
    std::string joined;
    // The lambda captures nothing, so it converts to the C callback the library wants, and it
    // reaches joined through the closure pointer. Two headers "br" and "gzip" give "br,gzip"; no
    // such header leaves the list empty.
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

// Judged from the headers alone: any Transfer-Encoding counts, and so does a Content-Length with a
// character other than '0'. "12" brings a body, "0" and "00" do not.
bool BringsBody(MHD_Connection* connection) {
    const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    return MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING) != nullptr ||
           (length != nullptr && std::string_view(length).find_first_not_of('0') != std::string_view::npos);
}

}  // namespace

class MetricsServer::Server {
public:
    Server(SnapshotSource source, ServerLimits limits) : source_(std::move(source)), limits_(limits) {}
    ~Server() { Close(); }

    std::string Listen(const std::string& host, int port) {
        // A second daemon would overwrite daemon_, and the first could then no longer be stopped.
        if (daemon_ != nullptr) return "the metrics server already listens";
        // Brackets come off only as a pair: "[::1]" becomes "::1", while "[::1" is passed on as it
        // is.
        const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
        const std::string bareHost = bracketed ? host.substr(1, host.size() - 2) : host;
        const std::string where = "cannot listen on " + HostAndPort(bareHost, port);
        const ListeningSocket listening = OpenListeningSocket(bareHost, port, kListenBacklog);
        if (listening.fd < 0) return where + ": " + SystemErrorText(listening.error);
        // Owns the socket until the daemon has it, so the failure return below closes it.
        UniqueFd socket(listening.fd);

        {
            std::lock_guard lock(logMutex_);
            startLog_.clear();
        }
        // The port argument is 0 because the daemon takes the listening socket opened above. The
        // options are variadic, so no value is converted to the type the library reads: hence the
        // cast of the seconds to unsigned, and the care needed when a type in ServerLimits
        // changes.
        daemon_ = MHD_start_daemon(
            MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ERROR_LOG, 0, nullptr, nullptr, &OnRequest, this,
            MHD_OPTION_LISTEN_SOCKET, socket.Get(),                                            //
            MHD_OPTION_THREAD_POOL_SIZE, limits_.threads,                                      //
            MHD_OPTION_CONNECTION_LIMIT, limits_.connections,                                  //
            MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits_.connectionsPerAddress,                 //
            MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(limits_.idleTime.count()),    //
            MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits_.connectionMemory,                      //
            MHD_OPTION_EXTERNAL_LOGGER, &OnLibraryMessage, this,                               //
            MHD_OPTION_END);
        if (daemon_ == nullptr) {
            std::lock_guard lock(logMutex_);
            return where + (startLog_.empty() ? "" : ": " + startLog_);
        }
        socket.Release();  // the daemon's now: it closes it when it stops
        // Set only after the start has succeeded, so that messages up to then still reach
        // startLog_.
        started_ = true;
        // The port reported with the opened socket, since the argument may be 0.
        port_ = listening.port;
        return {};
    }

    // May be called repeatedly: without a daemon it does nothing. MHD_stop_daemon returns once the
    // library's threads have ended, so no callback uses this object afterwards.
    void Close() {
        if (daemon_ == nullptr) return;
        MHD_stop_daemon(daemon_);
        daemon_ = nullptr;
    }

    int Port() const { return port_; }

private:
    // libmicrohttpd's messages tell why it could not start; once it serves they are about
    // clients, which must not fill the journal, and are dropped.
    static void OnLibraryMessage(void* self, const char* format, va_list arguments) {
        auto& server = *static_cast<Server*>(self);
        if (server.started_) return;
        std::array<char, 512> text{};
        std::vsnprintf(text.data(), text.size(), format, arguments);
        std::string_view line(text.data());
        while (line.ends_with('\n')) line.remove_suffix(1);
        std::lock_guard lock(server.logMutex_);
        // Each message replaces the one before, so Listen reports the last.
        server.startLog_ = line;
    }

    static MHD_Result OnRequest(void* self, MHD_Connection* connection, const char* url, const char* method,
                                const char* /*version*/, const char* /*uploadData*/, std::size_t* uploadDataSize,
                                void** requestState) {
        // A request without a body is answered once the library has its (empty) body, so
        // the connection may carry more requests. No request here takes a body: one that
        // brings one is answered at once, before any of it is read, so none is waited for
        // ("100 Continue" is never sent), and the library closes the connection after it.
        static int headersRead;
        // Only the addresses of these two statics matter, as marks in the request's state pointer,
        // which the library sets to null before the first call for a request.
        static int answered;
        if (*requestState == &answered) {
            *uploadDataSize = 0;
            return MHD_YES;
        }
        if (*requestState == nullptr) {
            *requestState = &headersRead;
            if (!BringsBody(connection)) return MHD_YES;
        }
        *requestState = &answered;
        // The callers of this function are C code, which an exception must not pass through.
        try {
            return static_cast<Server*>(self)->Answer(connection, url, method);
        } catch (const std::exception&) {  // out of memory: this connection ends, the others go on
            return MHD_NO;
        }
    }

    MHD_Result Answer(MHD_Connection* connection, std::string_view path, std::string_view method) {
        // The path is checked before the method, so a POST to an unknown path gets 404 and not
        // 405.
        const Route* route = RouteFor(path);
        if (route == nullptr) return QueueShortAnswer(connection, MHD_HTTP_NOT_FOUND, "not found\n");
        if (method != MHD_HTTP_METHOD_GET && method != MHD_HTTP_METHOD_HEAD)
            return QueueShortAnswer(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "only GET and HEAD\n", MHD_HTTP_HEADER_ALLOW,
                                    "GET, HEAD");
        return QueuePage(connection, *route, AcceptsGzip(AcceptEncoding(connection)));
    }

    MHD_Result QueuePage(MHD_Connection* connection, const Route& route, bool gzip) {
        // The temporary shared_ptr from Snapshot() lives to the end of this statement, which keeps
        // the snapshot alive while it is rendered.
        auto page = std::make_unique<PendingPage>(PendingPage{route.render(*Snapshot()), &pendingBytes_});
        if (gzip) page->body = GzipFast(page->body);
        const std::size_t size = page->body.size();
        // Adds first and checks afterwards, so two threads cannot both claim the same remaining
        // room. waiting is the count before this page: under a limit of 32 MiB, 30 MiB waiting and
        // a page of 3 MiB make 33, and the page is refused.
        const std::size_t waiting = pendingBytes_.fetch_add(size);
        if (waiting > 0 && waiting + size > limits_.pendingAnswerBytes) {
            pendingBytes_.fetch_sub(size);
            return QueueShortAnswer(connection, MHD_HTTP_SERVICE_UNAVAILABLE, "too many answers waiting\n",
                                    MHD_HTTP_HEADER_RETRY_AFTER, "1");
        }
        const char* body = page->body.data();
        MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
            size, const_cast<char*>(body), &ReleasePage, page.get());
        // No response exists to call ReleasePage, so the count is taken back here and the
        // unique_ptr frees the page.
        if (response == nullptr) {
            pendingBytes_.fetch_sub(size);
            return MHD_NO;
        }
        page.release();  // the response's now
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, std::string(route.contentType).c_str());
        // Sent with plain pages too, so that a cache keeps the two encodings apart.
        MHD_add_response_header(response, MHD_HTTP_HEADER_VARY, MHD_HTTP_HEADER_ACCEPT_ENCODING);
        if (gzip) MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_ENCODING, "gzip");
        const MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_OK, response);
        // If queueing failed, this was the last reference, and ReleasePage runs now and takes the
        // page off the count.
        MHD_destroy_response(response);
        return queued;
    }

    // An empty source function or a null snapshot falls back to one shared empty snapshot, so
    // callers may dereference the result unchecked.
    std::shared_ptr<const CollectorSnapshot> Snapshot() const {
        static const auto kNoUnits = std::make_shared<const CollectorSnapshot>();
        std::shared_ptr<const CollectorSnapshot> snapshot = source_ ? source_() : nullptr;
        return snapshot ? snapshot : kNoUnits;
    }

    SnapshotSource source_;
    ServerLimits limits_;
    MHD_Daemon* daemon_ = nullptr;
    int port_ = 0;
    // Atomic because library threads may read it in OnLibraryMessage while Listen sets it.
    std::atomic<bool> started_{false};
    std::atomic<std::size_t> pendingBytes_{0};
    // Guards startLog_, which the library's threads may write while Listen clears or reads it.
    std::mutex logMutex_;
    std::string startLog_;
};

MetricsServer::MetricsServer(SnapshotSource source, ServerLimits limits)
    : server_(std::make_unique<Server>(std::move(source), limits)) {}

// Defined here because the unique_ptr can delete a Server only where that class is complete.
MetricsServer::~MetricsServer() { Stop(); }

std::string MetricsServer::Start(const std::string& host, int port) { return server_->Listen(host, port); }

void MetricsServer::Stop() { server_->Close(); }

int MetricsServer::Port() const { return server_->Port(); }

}  // namespace kx70
