#pragma once
// The HTTP client of the window (HttpCli2): one synchronous GET at a time over libcurl,
// driven by the Qt event loop so that the window stays responsive while it waits.
#include <QObject>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kx70 {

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

    // Settings.
    std::string URL;
    std::string Proxy;
    std::string ProxyPort;
    std::string LocalAddr = "0.0.0.0";
    std::string RequestVer = "1.0";
    std::string Agent = "Mozilla/4.0 (compatible; ICS)";
    std::string Accept = "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";
    bool FollowRelocation = true;
    ReceiveStream* RcvdStream = nullptr;

    // Events, delivered on the window's thread while Get() waits.
    std::function<void(const std::string& line)> OnCommand;
    std::function<void()> OnHeaderData;
    std::function<void()> OnDocData;
    std::function<void()> OnRequestDone;

    // Runs the exchange and returns when it has ended. Raises EHttpException when the
    // final status is 400 or more, except 401 and 407.
    void Get();

    bool Busy() const;
    int StatusCode() const;
    const std::string& ReasonPhrase() const;
    std::int64_t RcvdCount() const;

    // Version banners for the start-up display, each beginning and ending with a blank.
    static std::string SocketBanner();
    static std::string ClientBanner();
    // Highest version of the socket layer as "major.minor".
    static std::string SocketVersion();
};

}  // namespace kx70
