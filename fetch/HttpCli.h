#pragma once
// The window's HTTP client, which stands in for THttpCli: one GET at a time over an
// HttpRequest, waited for in a nested event loop.
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "fetch/HttpRequest.h"

namespace kx70 {

// The window's client: one GET at a time that waits for its end in a nested event loop, so
// the window's events are handled meanwhile and an idle wait costs no CPU.
class THttpCli : public QObject, public HttpGetSettings {
    Q_OBJECT

public:
    explicit THttpCli(QObject* parent = nullptr);
    ~THttpCli() override;

    // The client always connects directly: Proxy and ProxyPort are kept for the caller's
    // report only.
    std::string Proxy;
    std::string ProxyPort;

    // After the exchange has ended, still inside Get().
    std::function<void()> OnRequestDone;

    // Runs the exchange and returns when it has ended. Raises EHttpException when the
    // final status is 400 or more, except 401 and 407. An error raised by an event
    // handler stops the exchange and is raised again here once it has ended. A GET whose
    // wait ends because the application quits is aborted.
    void Get();

    bool Busy() const { return busy_; }
    int StatusCode() const { return exchange_->StatusCode(); }
    const std::string& ReasonPhrase() const { return exchange_->ReasonPhrase(); }
    std::int64_t RcvdCount() const { return exchange_->RcvdCount(); }

    // Version banners for the start-up display, each beginning and ending with a blank.
    static std::string SocketBanner();
    static std::string ClientBanner();
    // Version of the socket layer as "major.minor".
    static std::string SocketVersion();

private:
    std::unique_ptr<CurlEventDriver> driver_;
    std::unique_ptr<HttpRequest> exchange_;
    bool busy_ = false;
};

}  // namespace kx70
