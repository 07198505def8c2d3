#pragma once
// Runs curl transfers from the Qt event loop: a socket notifier per socket that curl
// watches and one single-shot timer for curl's timeouts, both feeding
// curl_multi_socket_action. A transfer waits in a nested event loop, so the window's
// events are handled meanwhile and an idle wait costs no CPU.
#include <QObject>
#include <QTimer>
#include <curl/curl.h>
#include <map>
#include <optional>

#include "fetch/CurlHandles.h"

class QEventLoop;
class QSocketNotifier;

namespace kx70 {

class CurlEventDriver : public QObject {
public:
    explicit CurlEventDriver(QObject* parent = nullptr);
    ~CurlEventDriver() override;

    // Runs one transfer until it ends and returns curl's result. Returns nothing when the
    // event loop ended first because the application is quitting; the transfer is then
    // dropped. Callbacks of the transfer run inside this call.
    std::optional<CURLcode> Perform(CURL* easy);

private:
    struct Watch {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
    };

    static int OnSocket(CURL* easy, curl_socket_t socket, int what, void* self, void* socketData);
    static int OnTimer(CURLM* multi, long timeoutMs, void* self);

    void watch(curl_socket_t socket, int what);
    void unwatch(curl_socket_t socket);
    QSocketNotifier* notifier(curl_socket_t socket, int type, bool wanted, QSocketNotifier* current);
    void act(curl_socket_t socket, int events);
    void collectFinished();

    CurlMulti multi_;
    QTimer timer_;
    std::map<curl_socket_t, Watch> watches_;
    CURL* running_ = nullptr;
    std::optional<CURLcode> result_;
    QEventLoop* loop_ = nullptr;
    bool acting_ = false;
};

}  // namespace kx70
