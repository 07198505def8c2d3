#pragma once
// Runs curl transfers from the Qt event loop: the sockets curl watches sit in one epoll set,
// whose descriptor is the event loop's only socket notifier, and one single-shot timer keeps
// curl's timeouts; both feed curl_multi_socket_action. Any number of transfers run at once on
// the one thread; an idle wait costs no CPU.
//
// One notifier for every socket, rather than one (or two) per socket: Qt's glib event loop
// keeps its polled descriptors in lists that it walks to add or remove one, so with a
// thousand reads under way each connection cost a walk of a thousand entries, and each
// notifier an object made, connected and deleted per connection.
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdint>
#include <curl/curl.h>
#include <functional>
#include <map>
#include <vector>

#include "fetch/CurlHandles.h"
#include "platform/UniqueFd.h"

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
    // What the epoll set holds for one descriptor number. The generation tells a socket from
    // an earlier one of the same number whose readiness was reported in the same batch.
    struct Watch {
        std::uint32_t generation = 0;
        bool watched = false;
    };

    static int OnSocket(CURL* easy, curl_socket_t socket, int what, void* self, void* socketData);
    static int OnTimer(CURLM* multi, long timeoutMs, void* self);

    void watch(curl_socket_t socket, int what);
    void unwatch(curl_socket_t socket);
    void socketsReady();
    void act(curl_socket_t socket, int events);
    void collectFinished();

    CurlMulti multi_;
    UniqueFd epoll_;
    QSocketNotifier ready_;
    QTimer timer_;
    std::vector<Watch> watches_;  // by descriptor number
    std::map<CURL*, Finished> transfers_;
    bool acting_ = false;
    bool readyWhileActing_ = false;
};

}  // namespace kx70
