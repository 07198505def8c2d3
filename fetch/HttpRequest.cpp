#include "fetch/HttpRequest.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <new>
#include <optional>
#include <stdexcept>
#include <sys/socket.h>
#include <utility>
#include <vector>

#include "fetch/CurlEventDriver.h"
#include "fetch/CurlHandles.h"
#include "fetch/HttpOutcome.h"
#include "fetch/HttpUrl.h"
#include "platform/Errors.h"

namespace kx70 {

namespace {

using std::chrono::milliseconds;

constexpr int kMaxRedirections = 5;

// A unit's header section is a few hundred bytes. Past these bounds the read ends, before
// curl's own limits (300 KiB in all, 100 KiB a line), with words that say what happened. A
// line's bound also keeps the reason phrase that the window shows short.
constexpr std::size_t kMaxHeaderBytes = 256 * 1024;
constexpr std::size_t kMaxHeaderLineBytes = 8 * 1024;
constexpr std::string_view kHeaderSectionTooLargeReason = "Header section too large";
// curl refuses a line over its limit as if memory had run out.
constexpr std::string_view kHeaderLineTooLargeReason = "Header line too large";
// The same stops in the words of the answer's fault.
constexpr std::string_view kHeaderSectionTooLargeFault = "the answer's header is larger than 256 KiB";
constexpr std::string_view kHeaderLineTooLargeFault = "the answer has a header line longer than 8 KiB";
static_assert(kMaxHeaderBytes == 256 * 1024 && kMaxHeaderLineBytes == 8 * 1024, "the faults name the bounds");

template <class Value>
void SetOption(CURL* easy, CURLoption option, Value value) {
    if (const CURLcode set = curl_easy_setopt(easy, option, value); set != CURLE_OK)
        throw std::runtime_error(curl_easy_strerror(set));
}

std::string_view WithoutLineEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

// An address, IPv4 or IPv6 in brackets, that curl takes as it is without a name lookup.
bool IsAddressLiteral(const std::string& host) {
    unsigned char address[sizeof(in6_addr)];
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        return inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), address) == 1;
    return inet_pton(AF_INET, host.c_str(), address) == 1;
}

}  // namespace

struct HttpRequest::Request {
    Request(HttpRequest& owner, const std::string& fullUrl, const HttpUrl& url)
        : client(owner),
          url(fullUrl),
          localAddr(owner.LocalAddr),
          requestVer(owner.RequestVer),
          agent(owner.Agent),
          accept(owner.Accept),
          target(url.path),
          connectTo(ConnectionUrl(url)),
          addressLiteral(IsAddressLiteral(url.host)) {
        const bool version11 = client.RequestVer == "1.1";
        httpVersion = version11 ? CURL_HTTP_VERSION_1_1 : CURL_HTTP_VERSION_1_0;
        lines = {"GET " + target + (version11 ? " HTTP/1.1" : " HTTP/1.0"), "Accept: " + client.Accept,
                 "User-Agent: " + client.Agent, "Host: " + HostHeaderValue(url), ""};
        // An empty "Host:" first keeps curl from writing its own Host line; the other
        // lines then go out as listed, right after the request line.
        appendHeader("Host:");
        for (std::size_t i = 1; i + 1 < lines.size(); ++i) appendHeader(lines[i]);
    }

    // Whether this request, and the handle set up for it, serve a GET of url with the
    // client's settings as they are now: then they are used again as they are.
    bool Serves(const std::string& nextUrl) const {
        return nextUrl == url && client.LocalAddr == localAddr && client.RequestVer == requestVer &&
               client.Agent == agent && client.Accept == accept;
    }

    void appendHeader(const std::string& line) {
        curl_slist* longer = curl_slist_append(headers.get(), line.c_str());
        if (longer == nullptr) throw std::bad_alloc();
        headers.release();
        headers.reset(longer);
    }

    // Sets up a handle that holds no options, for this request.
    void configure(CURL* easy) {
        SetOption(easy, CURLOPT_URL, connectTo.c_str());
        SetOption(easy, CURLOPT_REQUEST_TARGET, target.c_str());
        SetOption(easy, CURLOPT_HTTP_VERSION, httpVersion);
        SetOption(easy, CURLOPT_HTTPHEADER, headers.get());
        SetOption(easy, CURLOPT_PROXY, "");  // proxy variables of the environment never apply
        SetOption(easy, CURLOPT_PROTOCOLS_STR, "http");
        SetOption(easy, CURLOPT_NOSIGNAL, 1L);
        SetOption(easy, CURLOPT_QUICK_EXIT, 1L);  // a dropped name lookup must not block
        SetOption(easy, CURLOPT_FRESH_CONNECT, 1L);
        SetOption(easy, CURLOPT_FORBID_REUSE, 1L);
        // curl keeps even an address in the multi handle's name cache, an entry per address
        // and port, and walks the whole cache on every read to prune it: with a thousand
        // units that walk cost more than any other step of a read. An address needs no cache.
        if (addressLiteral) SetOption(easy, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
        SetOption(easy, CURLOPT_ERRORBUFFER, errorText);
        if (!client.LocalAddr.empty() && client.LocalAddr != "0.0.0.0") {
            localInterface = "host!" + client.LocalAddr;
            SetOption(easy, CURLOPT_INTERFACE, localInterface.c_str());
        }
        SetOption(easy, CURLOPT_OPENSOCKETFUNCTION, &Request::OnOpenSocket);
        SetOption(easy, CURLOPT_OPENSOCKETDATA, this);
        SetOption(easy, CURLOPT_PREREQFUNCTION, &Request::OnPrereq);
        SetOption(easy, CURLOPT_PREREQDATA, this);
        SetOption(easy, CURLOPT_HEADERFUNCTION, &Request::OnHeader);
        SetOption(easy, CURLOPT_HEADERDATA, this);
        SetOption(easy, CURLOPT_WRITEFUNCTION, &Request::OnBody);
        SetOption(easy, CURLOPT_WRITEDATA, this);
    }

    // Readies the request and its handle for one exchange, with the time left of the GET.
    void begin(CURL* easy, milliseconds timeLeft) {
        progress = {};
        errorText[0] = '\0';
        SetOption(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min(client.ConnectTimeout, timeLeft).count()));
        SetOption(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeLeft.count()));
    }

    // Status and reason phrase after curl has ended the transfer with result; false when
    // they stay as received.
    bool settle(CURLcode result, CURL* easy) const {
        if (!progress.headerStopReason.empty()) {
            client.fail(progress.headerStopReason);
            client.answerFault_ = progress.headerStopFault;
            return true;
        }
        if (result == CURLE_OUT_OF_MEMORY && progress.connected && client.rcvdCount_ == 0) {
            client.fail(kHeaderLineTooLargeReason);
            client.answerFault_ = kHeaderLineTooLargeFault;
            return true;
        }
        // A stop of our own leaves what was received.
        if (result == CURLE_OK || progress.handlerFailed || progress.bodyCapped) return false;
        TransferFacts facts;
        facts.result = result;
        facts.connected = progress.connected;
        facts.statusLineSeen = progress.statusLineSeen;
        facts.deadlinePassed = std::chrono::steady_clock::now() >= client.deadline_;
        long osErrno = 0;
        curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osErrno);
        facts.osErrno = static_cast<int>(osErrno);
        facts.socketOpenErrno = progress.socketOpened ? 0 : progress.socketOpenErrno;
        facts.curlErrorText = errorText[0] != '\0' ? errorText : curl_easy_strerror(result);
        StatusLine settled = SettleFailedTransfer(facts);
        client.statusCode_ = settled.code;
        client.reasonPhrase_ = std::move(settled.reason);
        client.answerFault_ = AnswerFault(facts);
        return true;
    }

    // The connection is made and the request is about to go out.
    static int OnPrereq(void* self, char*, char*, int, int) {
        auto& request = *static_cast<Request*>(self);
        request.progress.connected = true;
        for (const std::string& line : request.lines) {
            const bool delivered = request.client.deliver([&] {
                if (request.client.OnCommand) request.client.OnCommand(line);
            });
            if (!delivered) return request.stopByHandler(CURL_PREREQFUNC_ABORT);
        }
        return CURL_PREREQFUNC_OK;
    }

    static std::size_t OnHeader(char* data, std::size_t, std::size_t count, void* self) {
        auto& request = *static_cast<Request*>(self);
        // A unit that floods the header, or answers "100 Continue" without end, is stopped
        // by size, and the whole read by its time limit even should curl not get to check it.
        request.progress.headerBytes += count;
        if (count > kMaxHeaderLineBytes)
            return request.stopInHeader(kHeaderLineTooLargeReason, kHeaderLineTooLargeFault);
        if (request.progress.headerBytes > kMaxHeaderBytes)
            return request.stopInHeader(kHeaderSectionTooLargeReason, kHeaderSectionTooLargeFault);
        if (std::chrono::steady_clock::now() >= request.client.deadline_)
            return request.stopInHeader(kRequestTimeoutReason, {});
        const std::string_view line = WithoutLineEnd({data, count});
        if (line.empty()) {  // the end of one answer's header; another may follow
            request.progress.expectingStatusLine = true;
            return count;
        }
        if (std::exchange(request.progress.expectingStatusLine, false)) {
            request.progress.statusLineSeen = true;
            StatusLine status = ParseStatusLine(line).value_or(StatusLine{});
            request.client.statusCode_ = status.code;
            request.client.reasonPhrase_ = std::move(status.reason);
        }
        const bool delivered = request.client.deliver([&] {
            if (request.client.OnHeaderData) request.client.OnHeaderData();
        });
        return delivered ? count : request.stopByHandler(CURL_WRITEFUNC_ERROR);
    }

    static std::size_t OnBody(char* data, std::size_t, std::size_t count, void* self) {
        auto& request = *static_cast<Request*>(self);
        HttpRequest& client = request.client;
        const auto taken = static_cast<std::size_t>(client.rcvdCount_);
        const std::size_t accepted = std::min(count, client.MaxBodyBytes - std::min(taken, client.MaxBodyBytes));
        if (accepted > 0) {
            const bool delivered = client.deliver([&] {
                if (client.RcvdStream != nullptr) client.RcvdStream->Write({data, accepted});
                client.rcvdCount_ += static_cast<std::int64_t>(accepted);
                if (client.OnDocData) client.OnDocData();
            });
            if (!delivered) return request.stopByHandler(CURL_WRITEFUNC_ERROR);
        }
        if (accepted < count) {
            request.progress.bodyCapped = true;
            return CURL_WRITEFUNC_ERROR;
        }
        return count;
    }

    static curl_socket_t OnOpenSocket(void* self, curlsocktype, curl_sockaddr* address) {
        auto& request = *static_cast<Request*>(self);
        if (request.client.MayConnectTo && !request.client.MayConnectTo(address->addr)) {
            request.progress.socketOpenErrno = EACCES;
            return CURL_SOCKET_BAD;
        }
        const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
        if (fd < 0) {
            request.progress.socketOpenErrno = errno;
            return CURL_SOCKET_BAD;
        }
        request.progress.socketOpened = true;
        return fd;
    }

    // reason as the window shows it; fault when the stop is over the answer, not the time.
    std::size_t stopInHeader(std::string_view reason, std::string_view fault) {
        progress.headerStopReason = reason;
        progress.headerStopFault = fault;
        return CURL_WRITEFUNC_ERROR;
    }

    template <class Code>
    Code stopByHandler(Code stop) {
        progress.handlerFailed = true;
        return stop;
    }

    HttpRequest& client;
    // What the request was built from.
    std::string url;
    std::string localAddr;
    std::string requestVer;
    std::string agent;
    std::string accept;
    std::string target;
    std::string connectTo;
    bool addressLiteral = false;
    std::string localInterface;
    long httpVersion = CURL_HTTP_VERSION_1_0;
    std::vector<std::string> lines;  // as they go out, the closing empty line last
    CurlList headers;
    char errorText[CURL_ERROR_SIZE] = {};
    // What one exchange has seen so far.
    struct Progress {
        bool connected = false;
        bool expectingStatusLine = true;
        bool statusLineSeen = false;
        bool bodyCapped = false;
        bool handlerFailed = false;
        bool socketOpened = false;
        int socketOpenErrno = 0;
        std::size_t headerBytes = 0;  // every answer's header lines, "100 Continue" included
        std::string_view headerStopReason;
        std::string_view headerStopFault;
    } progress;
};

HttpRequest::HttpRequest(CurlEventDriver& driver) : driver_(driver) {}

HttpRequest::~HttpRequest() { Abort(); }

void HttpRequest::Start(Completion done) {
    if (busy_) throw Exception("A request is already running");
    statusCode_ = 0;
    reasonPhrase_.clear();
    rcvdCount_ = 0;
    handlerError_ = nullptr;
    redirections_ = 0;
    deadline_ = std::chrono::steady_clock::now() + RequestTimeout;
    busy_ = true;
    done_ = std::move(done);
    try {
        exchange(URL);
    } catch (...) {
        busy_ = false;
        done_ = nullptr;
        throw;
    }
}

void HttpRequest::Abort() {
    if (!busy_) return;
    if (std::exchange(transferring_, false)) driver_.Cancel(easy_.get());
    done_ = nullptr;
    busy_ = false;
    fail(kAbortedReason);
}

void HttpRequest::exchange(const std::string& url) {
    statusFromUnit_ = false;
    answerFault_.clear();
    statusCode_ = 0;
    reasonPhrase_.clear();
    // A unit is asked for the same document every time: the request and its handle, set up
    // once, serve every read, which spares their allocations per read.
    const bool prepared = request_ && request_->Serves(url);
    std::optional<HttpUrl> parts;
    if (!prepared) {
        parts = SplitHttpUrl(url);
        if (!parts) {
            fail(kUnresolvableReason);
            return finish();
        }
    }
    const auto timeLeft = std::chrono::duration_cast<milliseconds>(deadline_ - std::chrono::steady_clock::now());
    if (timeLeft <= milliseconds::zero()) {
        fail(kRequestTimeoutReason);
        return finish();
    }
    if (!prepared) prepare(url, *parts);
    request_->begin(easy_.get(), timeLeft);
    driver_.Start(easy_.get(), [this](CURLcode result) { exchangeEnded(result); });
    transferring_ = true;
}

void HttpRequest::prepare(const std::string& url, const HttpUrl& parts) {
    auto request = std::make_unique<Request>(*this, url, parts);
    // The handle stays from one request to the next, with its buffers; a reset leaves none
    // of the last request's options.
    request_.reset();
    if (easy_)
        curl_easy_reset(easy_.get());
    else
        easy_.reset(curl_easy_init());
    if (!easy_) throw std::bad_alloc();
    request->configure(easy_.get());
    request_ = std::move(request);
}

void HttpRequest::exchangeEnded(CURLcode result) {
    // Runs from the event loop, so nothing may pass out of here: an error of our own stops
    // the GET as a handler's error would.
    transferring_ = false;
    std::string next;
    try {
        statusFromUnit_ = !request_->settle(result, easy_.get()) && request_->progress.statusLineSeen;
        if (result == CURLE_OK && FollowRelocation && IsRedirectionStatus(statusCode_)) {
            char* location = nullptr;
            curl_easy_getinfo(easy_.get(), CURLINFO_REDIRECT_URL, &location);
            if (location != nullptr) next = location;
        }
    } catch (...) {
        keepError(std::current_exception());
        next.clear();
    }
    follow(next);
}

void HttpRequest::follow(const std::string& next) {
    if (next.empty() || handlerError_) return finish();
    if (redirections_ == kMaxRedirections) {
        fail(kTooManyRedirectionsReason);
        answerFault_ = "more than " + std::to_string(kMaxRedirections) + " redirections in a row";
        return finish();
    }
    ++redirections_;
    if (!HasHttpScheme(next)) {
        fail(kRedirectionRefusedReason);
        answerFault_ = "the answer redirects to a location that is not http: " + next;
        return finish();
    }
    // The new document replaces the old one from its first byte.
    rcvdCount_ = 0;
    const bool restarted = deliver([this] {
        if (RcvdStream != nullptr) RcvdStream->Restart();
    });
    if (!restarted) return finish();
    try {
        exchange(next);
    } catch (...) {
        keepError(std::current_exception());
        finish();
    }
}

void HttpRequest::finish() {
    busy_ = false;
    const Completion done = std::exchange(done_, nullptr);
    if (done) done(HttpResult{statusCode_, reasonPhrase_, rcvdCount_, statusFromUnit_, answerFault_, handlerError_});
}

void HttpRequest::fail(std::string_view reason) {
    statusFromUnit_ = false;
    answerFault_.clear();
    statusCode_ = kUnreachableStatus;
    reasonPhrase_ = std::string(reason);
}

template <class Handler>
bool HttpRequest::deliver(const Handler& handler) {
    try {
        handler();
        return true;
    } catch (...) {
        keepError(std::current_exception());
        return false;
    }
}

void HttpRequest::keepError(std::exception_ptr error) {
    if (!handlerError_) handlerError_ = std::move(error);
}

}  // namespace kx70
