#include "fetch/CurlEventDriver.h"

#include <QSocketNotifier>
#include <algorithm>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kx70 {

void EnsureCurlReady() {
    static const CURLcode ready = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (ready != CURLE_OK) throw std::runtime_error(curl_easy_strerror(ready));
}

CurlEventDriver::CurlEventDriver(QObject* parent) : QObject(parent) {
    EnsureCurlReady();
    multi_.reset(curl_multi_init());
    if (!multi_) throw std::bad_alloc();
    curl_multi_setopt(multi_.get(), CURLMOPT_SOCKETFUNCTION, &CurlEventDriver::OnSocket);
    curl_multi_setopt(multi_.get(), CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_.get(), CURLMOPT_TIMERFUNCTION, &CurlEventDriver::OnTimer);
    curl_multi_setopt(multi_.get(), CURLMOPT_TIMERDATA, this);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
}

CurlEventDriver::~CurlEventDriver() {
    // curl may still call back while the multi handle goes; nothing is left to watch then.
    curl_multi_setopt(multi_.get(), CURLMOPT_SOCKETFUNCTION, nullptr);
    curl_multi_setopt(multi_.get(), CURLMOPT_TIMERFUNCTION, nullptr);
}

void CurlEventDriver::Start(CURL* easy, Finished finished) {
    const auto [entry, added] = transfers_.emplace(easy, std::move(finished));
    if (!added) throw std::runtime_error("transfer already running");
    if (const CURLMcode result = curl_multi_add_handle(multi_.get(), easy); result != CURLM_OK) {
        transfers_.erase(entry);
        throw std::runtime_error(curl_multi_strerror(result));
    }
}

void CurlEventDriver::Cancel(CURL* easy) {
    if (transfers_.erase(easy) == 0) return;
    curl_multi_remove_handle(multi_.get(), easy);
}

int CurlEventDriver::OnSocket(CURL*, curl_socket_t socket, int what, void* self, void*) {
    auto* driver = static_cast<CurlEventDriver*>(self);
    try {
        if (what == CURL_POLL_REMOVE)
            driver->unwatch(socket);
        else
            driver->watch(socket, what);
        return 0;
    } catch (...) {
        return -1;  // curl fails the transfer
    }
}

int CurlEventDriver::OnTimer(CURLM*, long timeoutMs, void* self) {
    auto* driver = static_cast<CurlEventDriver*>(self);
    // curl must not be called back from here: the timer acts from the event loop.
    if (timeoutMs < 0)
        driver->timer_.stop();
    else
        driver->timer_.start(static_cast<int>(std::min<long>(timeoutMs, 24L * 3600 * 1000)));
    return 0;
}

void CurlEventDriver::watch(curl_socket_t socket, int what) {
    Watch& watch = watches_[socket];
    const bool reading = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
    const bool writing = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
    watch.read = notifier(socket, QSocketNotifier::Read, reading, watch.read);
    watch.write = notifier(socket, QSocketNotifier::Write, writing, watch.write);
}

QSocketNotifier* CurlEventDriver::notifier(curl_socket_t socket, int type, bool wanted, QSocketNotifier* current) {
    if (current == nullptr && wanted) {
        const auto kind = static_cast<QSocketNotifier::Type>(type);
        current = new QSocketNotifier(socket, kind, this);
        const int events = kind == QSocketNotifier::Read ? CURL_CSELECT_IN : CURL_CSELECT_OUT;
        connect(current, &QSocketNotifier::activated, this, [this, socket, events] { act(socket, events); });
    }
    if (current != nullptr) current->setEnabled(wanted);
    return current;
}

void CurlEventDriver::unwatch(curl_socket_t socket) {
    const auto found = watches_.find(socket);
    if (found == watches_.end()) return;
    // The notifier may be the one whose signal is being handled: disable it now, so a
    // reused socket number gets its own, and let Qt delete it later.
    for (QSocketNotifier* notifier : {found->second.read, found->second.write}) {
        if (notifier == nullptr) continue;
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    watches_.erase(found);
}

void CurlEventDriver::act(curl_socket_t socket, int events) {
    // curl must not be entered again from one of its own callbacks. Should a callback
    // run an event loop, a ready socket is reported again after it returns; a due
    // timeout is rearmed.
    if (acting_) {
        if (socket == CURL_SOCKET_TIMEOUT) timer_.start(0);
        return;
    }
    acting_ = true;
    int stillRunning = 0;
    curl_multi_socket_action(multi_.get(), socket, events, &stillRunning);
    acting_ = false;
    collectFinished();
}

void CurlEventDriver::collectFinished() {
    // Taken out first, then told: a finished call may start or cancel other transfers.
    std::vector<std::pair<CURL*, CURLcode>> ended;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued))
        if (message->msg == CURLMSG_DONE) ended.emplace_back(message->easy_handle, message->data.result);
    for (const auto& [easy, result] : ended) {
        const auto found = transfers_.find(easy);
        if (found == transfers_.end()) continue;  // cancelled by an earlier finished call
        const Finished finished = std::move(found->second);
        transfers_.erase(found);
        curl_multi_remove_handle(multi_.get(), easy);
        finished(result);
    }
}

}  // namespace kx70
