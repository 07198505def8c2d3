#pragma once
// A GET over libcurl, driven by the Qt event loop: an asynchronous request, many of which
// run at once (kx70d). The window's client (THttpCli in fetch/HttpCli.h) waits for one.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <sys/socket.h>

#include "core/TextLines.h"
#include "fetch/CurlHandles.h"

namespace kx70 {

class CurlEventDriver;
struct HttpUrl;

// Where the body of an answer goes.
class ReceiveStream {
public:
    virtual ~ReceiveStream() = default;
    virtual void Write(std::string_view bytes) = 0;
    virtual void Restart() = 0;  // a redirection starts the document afresh
};

// What one GET asks for and the events it delivers; the same for the asynchronous request
// and the window's client.
struct HttpGetSettings {
    std::string URL;
    std::string LocalAddr = "0.0.0.0";  // "0.0.0.0" or empty: any local address
    std::string RequestVer = "1.0";     // "1.0" or "1.1"
    std::string Agent = "Mozilla/4.0 (compatible; ICS)";
    std::string Accept = "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";
    bool FollowRelocation = true;
    ReceiveStream* RcvdStream = nullptr;
    // Bounds of one GET, redirections included, so a silent unit cannot hold a read forever.
    std::chrono::milliseconds ConnectTimeout{5000};
    std::chrono::milliseconds RequestTimeout{10000};
    // The body is not taken in past this many bytes: one more than a text panel holds,
    // so an oversized document is still recognised as such.
    std::size_t MaxBodyBytes = kPanelCapacity + 1;
    // When set, a connection is opened only to an address it allows, whatever name or
    // redirection led there; another is refused as a socket that cannot be opened (EACCES).
    std::function<bool(const sockaddr& address)> MayConnectTo;

    // Events, delivered on the event loop's thread while the GET runs.
    std::function<void(const std::string& line)> OnCommand;
    std::function<void()> OnHeaderData;
    std::function<void()> OnDocData;
};

// How a GET ended.
struct HttpResult {
    int statusCode = 0;
    std::string reasonPhrase;
    std::int64_t rcvdCount = 0;
    // The status and reason phrase are the unit's own answer, not a failure of the
    // connection stated in those terms.
    bool statusFromUnit = false;
    // When the exchange failed over an answer the unit did send (a malformed or broken
    // answer, a redirection not followed), what was wrong with it; empty otherwise. The
    // status and reason phrase above stay as the window shows them.
    std::string answerFault;
    // The first error an event handler or the receive stream raised; it stopped the GET.
    std::exception_ptr handlerError;
};

// One GET at a time that runs on the event loop beside any number of others: Start() returns
// at once and the completion comes once, when the exchange has ended. Many requests may
// share one driver.
class HttpRequest : public HttpGetSettings {
public:
    using Completion = std::function<void(const HttpResult&)>;

    explicit HttpRequest(CurlEventDriver& driver);
    ~HttpRequest();  // drops a running exchange without its completion
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // Starts the exchange with the settings as they are now. The completion may come
    // before Start() returns (an address without a host); it may start this request
    // again. Raises Exception while a GET runs, and curl's errors when it cannot start.
    void Start(Completion done);

    // Ends a running exchange at once, without its completion: it then stands as
    // "Connection aborted on request".
    void Abort();

    bool Busy() const { return busy_; }
    // The exchange so far, or as it ended.
    int StatusCode() const { return statusCode_; }
    const std::string& ReasonPhrase() const { return reasonPhrase_; }
    std::int64_t RcvdCount() const { return rcvdCount_; }

private:
    struct Request;  // one request of a GET, with curl's callbacks

    // One request to url; the GET goes on in exchangeEnded().
    void exchange(const std::string& url);
    // Builds the request for url and sets the handle up for it.
    void prepare(const std::string& url, const HttpUrl& parts);
    void exchangeEnded(CURLcode result);
    // Goes to the next location of a redirection, or ends the GET.
    void follow(const std::string& next);
    // Calls the completion, which must not raise.
    void finish();
    void fail(std::string_view reason);
    void keepError(std::exception_ptr error);
    // Runs an event handler; false when it raised an error, the first of which is kept.
    template <class Handler>
    bool deliver(const Handler& handler);

    CurlEventDriver& driver_;
    std::unique_ptr<Request> request_;  // the exchange under way, or the last one
    CurlEasy easy_;                     // set up for request_
    Completion done_;
    bool busy_ = false;
    bool transferring_ = false;  // easy_ is in the driver
    int redirections_ = 0;
    bool statusFromUnit_ = false;
    std::string answerFault_;
    int statusCode_ = 0;
    std::string reasonPhrase_;
    std::int64_t rcvdCount_ = 0;
    std::chrono::steady_clock::time_point deadline_;
    std::exception_ptr handlerError_;
};

}  // namespace kx70
