#pragma once
// The HTTP client of the window (HttpCli2): one synchronous GET at a time over libcurl,
// driven by the Qt event loop so that the window stays responsive while it waits.
#include <QObject>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/TextLines.h"

namespace kx70 {

class CurlEventDriver;

// Where the body of an answer goes.
class ReceiveStream {
public:
    virtual ~ReceiveStream() = default;
    virtual void Write(std::string_view bytes) = 0;
    virtual void Restart() = 0;  // a redirection starts the document afresh
};

class THttpCli : public QObject {
    Q_OBJECT

public:
    explicit THttpCli(QObject* parent = nullptr);
    ~THttpCli() override;

    // Settings. The client always connects directly: Proxy and ProxyPort are kept for
    // the caller's report only.
    std::string URL;
    std::string Proxy;
    std::string ProxyPort;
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

    // Events, delivered on the window's thread while Get() waits.
    std::function<void(const std::string& line)> OnCommand;
    std::function<void()> OnHeaderData;
    std::function<void()> OnDocData;
    std::function<void()> OnRequestDone;

    // Runs the exchange and returns when it has ended. Raises EHttpException when the
    // final status is 400 or more, except 401 and 407. An error raised by an event
    // handler stops the exchange and is raised again here once it has ended.
    void Get();

    bool Busy() const { return busy_; }
    int StatusCode() const { return statusCode_; }
    const std::string& ReasonPhrase() const { return reasonPhrase_; }
    std::int64_t RcvdCount() const { return rcvdCount_; }

    // Version banners for the start-up display, each beginning and ending with a blank.
    static std::string SocketBanner();
    static std::string ClientBanner();
    // Version of the socket layer as "major.minor".
    static std::string SocketVersion();

private:
    struct Request;  // one request of a GET, with curl's callbacks

    void runExchanges();
    // One request to url; returns the location to go to next, or empty.
    std::string exchange(const std::string& url);
    void fail(std::string_view reason);
    // Runs an event handler; false when it raised an error, the first of which is kept.
    template <class Handler>
    bool deliver(const Handler& handler);

    std::unique_ptr<CurlEventDriver> driver_;
    bool busy_ = false;
    int statusCode_ = 0;
    std::string reasonPhrase_;
    std::int64_t rcvdCount_ = 0;
    std::chrono::steady_clock::time_point deadline_;
    std::exception_ptr handlerError_;
};

}  // namespace kx70
