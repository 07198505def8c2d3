#pragma once
// Runs curl transfers from the Qt event loop: a socket notifier per socket that curl
// watches and one single-shot timer for curl's timeouts, both feeding
// curl_multi_socket_action. Any number of transfers run at once on the one thread; an
// idle wait costs no CPU.
#include <QObject>
#include <QTimer>
#include <curl/curl.h>
#include <functional>
#include <map>

#include "fetch/CurlHandles.h"

class QSocketNotifier;

namespace kx70 {

class CurlEventDriver : public QObject {
public:
    explicit CurlEventDriver(QObject* parent = nullptr);
    ~CurlEventDriver() override;

    using Finished = std::function<void(CURLcode result)>;

    // Starts a transfer; finished is called from the event loop with curl's result once it
    // has ended and been taken out of the driver. The easy handle must live until then;
    // finished must not raise, since nothing may cross the event loop.
    // Raises std::runtime_error when curl refuses it.
    void Start(CURL* easy, Finished finished);

    // Takes a running transfer out at once; its finished is not called.
    void Cancel(CURL* easy);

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
    std::map<CURL*, Finished> transfers_;
    bool acting_ = false;
};

}  // namespace kx70
