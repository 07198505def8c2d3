/*
 * Builds a libmicrohttpd response for each kind of answer and queues it on the connection.
 * QueueRouteAnswer sends a body in pieces through a reader callback, and any other as one page
 * held in memory and charged to the budget. Short texts are sent from where they stand. Once a
 * response exists, its path adds the configured headers, queues it and drops its own reference, in
 * most cases through Queue.
 */
#include "collector/web/HttpAnswers.h"

#include <cstring>
#include <string>
#include <utility>

#include "collector/web/GzipEncoding.h"
#include "collector/web/RequestValues.h"

namespace kx70 {
namespace {

constexpr const char* kPlainText = "text/plain; charset=utf-8";
// What a body produced in pieces hands the library at a time, at most.
constexpr std::size_t kPieceBlockBytes = 16 * 1024;

// A page handed to libmicrohttpd, counted in the budget until the library lets it go.
struct PendingPage {
    std::string body;
    PendingAnswerBudget* budget;
};

// Runs when the library destroys the response, whether or not the client took it all. It gives
// back the body's present size, so the body must not change once it is charged.
void ReleasePage(void* page) {
    auto* pending = static_cast<PendingPage*>(page);
    pending->budget->Release(pending->body.size());
    delete pending;
}

// Nothing is copied: the text must outlive the response, as a string literal does.
MHD_Response* PersistentText(std::string_view text) {
    return MHD_create_response_from_buffer(text.size(), const_cast<char*>(text.data()), MHD_RESPMEM_PERSISTENT);
}

}  // namespace

void HttpAnswers::SetConfiguredHeaders(ResponseHeaders headers) {
    auto shared = std::make_shared<const ResponseHeaders>(std::move(headers));
    const std::lock_guard lock(configuredMutex_);
    configured_ = std::move(shared);
}

MHD_Result HttpAnswers::QueueRouteAnswer(MHD_Connection* connection, RouteAnswer answer) {
    if (answer.pieces) return QueuePieces(connection, std::move(answer));
    return QueuePage(connection, std::move(answer));
}

MHD_Result HttpAnswers::QueuePage(MHD_Connection* connection, RouteAnswer answer) {
    PageBytes bytes = PageBytesFor(answer, AcceptsGzip(AcceptEncoding(connection)));
    // On the heap before data() is taken: a short string may keep its bytes inside the object, so
    // moving the page later would leave the response with a dangling pointer.
    auto page = std::make_unique<PendingPage>(PendingPage{std::move(bytes.bytes), &budget_});
    const std::size_t size = page->body.size();
    if (!budget_.Take(size))
        return QueueShortAnswer(connection, MHD_HTTP_SERVICE_UNAVAILABLE, "too many answers waiting\n",
                                MHD_HTTP_HEADER_RETRY_AFTER, "1");
    MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
        size, const_cast<char*>(page->body.data()), &ReleasePage, page.get());
    if (response == nullptr) {
        // Without a response the callback will not run, so the charge is given back by hand; page
        // still owns the body and frees it.
        budget_.Release(size);
        return MHD_NO;
    }
    page.release();  // the response's now
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.contentType.c_str());
    // Said on plain pages too, so that a cache does not give one client's encoding to another that
    // cannot read it.
    MHD_add_response_header(response, MHD_HTTP_HEADER_VARY, MHD_HTTP_HEADER_ACCEPT_ENCODING);
    if (bytes.gzipped) MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_ENCODING, "gzip");
    for (const auto& [name, value] : answer.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
    return Queue(connection, answer.status, response);
}

// A body produced piece by piece as the client takes it: chunked, never more than a piece
// and the library's block held at once.
MHD_Result HttpAnswers::QueuePieces(MHD_Connection* connection, RouteAnswer answer) {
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
            // An empty piece does not end the body, so the loop asks on until there are bytes or
            // no more to come. Bytes that arrive with the last call, when more turns false, are
            // still sent.
            while (body.sent == body.pending.size() && body.more) {
                body.pending.clear();
                body.sent = 0;
                body.more = body.next(body.pending);
            }
        } catch (const std::exception&) {
            // The exception must not pass through the library's C code. The body is cut off here,
            // so the client can tell it is incomplete.
            return MHD_CONTENT_READER_END_WITH_ERROR;
        }
        if (body.sent == body.pending.size()) return MHD_CONTENT_READER_END_OF_STREAM;
        // With 40000 bytes pending and room for 16000, three calls copy 16000, 16000 and 8000; the
        // next asks for a new piece.
        const std::size_t count = std::min(room, body.pending.size() - body.sent);
        std::memcpy(buffer, body.pending.data() + body.sent, count);
        body.sent += count;
        return static_cast<ssize_t>(count);
    };
    MHD_Response* response = MHD_create_response_from_callback(
        MHD_SIZE_UNKNOWN, kPieceBlockBytes, read, pieces.get(), [](void* context) { delete static_cast<Pieces*>(context); });
    if (response == nullptr) return MHD_NO;
    pieces.release();  // the response's now
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.contentType.c_str());
    for (const auto& [name, value] : answer.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
    return Queue(connection, answer.status, response);
}

MHD_Result HttpAnswers::QueueShortAnswer(MHD_Connection* connection, unsigned status, std::string_view text,
                                         std::string_view header, std::string_view value) {
    MHD_Response* response = PersistentText(text);
    if (response == nullptr) return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, kPlainText);
    // Only the pointers are passed on, so both must end in a null character, as literals do.
    if (!header.empty()) MHD_add_response_header(response, header.data(), value.data());
    return Queue(connection, status, response);
}

MHD_Result HttpAnswers::QueueRefusal(MHD_Connection* connection, const ShapeRefusal& refusal) {
    MHD_Response* response = PersistentText(refusal.text);
    if (response == nullptr) return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, kPlainText);
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    if (refusal.status == MHD_HTTP_METHOD_NOT_ALLOWED) MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    return Queue(connection, refusal.status, response);
}

MHD_Result HttpAnswers::QueueCredentialsNeeded(MHD_Connection* connection) {
    MHD_Response* response = PersistentText("credentials needed\n");
    if (response == nullptr) return MHD_NO;
    AddConfiguredHeaders(response);
    // This call sets the 401 status and WWW-Authenticate and queues the response itself, so Queue
    // cannot be used and its other two steps are repeated here.
    const MHD_Result queued = MHD_queue_basic_auth_fail_response(connection, "kx70d", response);
    MHD_destroy_response(response);
    return queued;
}

// The headers of http_server_config, on every answer.
void HttpAnswers::AddConfiguredHeaders(MHD_Response* response) {
    std::shared_ptr<const ResponseHeaders> headers;
    {
        // Only the pointer is copied under the lock; the copy keeps the list alive if
        // SetConfiguredHeaders replaces it during the loop.
        const std::lock_guard lock(configuredMutex_);
        headers = configured_;
    }
    for (const auto& [name, value] : *headers) MHD_add_response_header(response, name.c_str(), value.c_str());
}

// Queues the response with the configured headers, and lets it go.
MHD_Result HttpAnswers::Queue(MHD_Connection* connection, unsigned status, MHD_Response* response) {
    AddConfiguredHeaders(response);
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    // The library holds its own reference while it sends. If queueing failed, this was the last
    // one, so the free callback runs now and a page's charge is given back.
    MHD_destroy_response(response);
    return queued;
}

}  // namespace kx70
