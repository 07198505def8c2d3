#include "fetch/CurlEventDriver.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <new>
#include <stdexcept>
#include <string>
#include <sys/epoll.h>
#include <utility>

#include "platform/Errors.h"

namespace kx70 {

namespace {

// Readiness taken from the epoll set per pass of the event loop; more waits for the next.
constexpr int kReadyBatch = 256;

int OpenEpoll() {
    const int fd = epoll_create1(EPOLL_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot watch sockets: " + SystemErrorText(errno));
    return fd;
}

std::uint64_t EventData(curl_socket_t socket, std::uint32_t generation) {
    return (static_cast<std::uint64_t>(generation) << 32) | static_cast<std::uint32_t>(socket);
}

}  // namespace

void EnsureCurlReady() {
    static const CURLcode ready = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (ready != CURLE_OK) throw std::runtime_error(curl_easy_strerror(ready));
}

CurlEventDriver::CurlEventDriver(QObject* parent)
    : QObject(parent), epoll_(OpenEpoll()), ready_(epoll_.Get(), QSocketNotifier::Read) {
    EnsureCurlReady();
    multi_.reset(curl_multi_init());
    if (!multi_) throw std::bad_alloc();
    curl_multi_setopt(multi_.get(), CURLMOPT_SOCKETFUNCTION, &CurlEventDriver::OnSocket);
    curl_multi_setopt(multi_.get(), CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_.get(), CURLMOPT_TIMERFUNCTION, &CurlEventDriver::OnTimer);
    curl_multi_setopt(multi_.get(), CURLMOPT_TIMERDATA, this);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
    connect(&ready_, &QSocketNotifier::activated, this, [this] { socketsReady(); });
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
    if (socket < 0) throw std::invalid_argument("no socket");
    if (static_cast<std::size_t>(socket) >= watches_.size()) watches_.resize(static_cast<std::size_t>(socket) + 1);
    Watch& watch = watches_[static_cast<std::size_t>(socket)];
    epoll_event event{};
    event.events = (what == CURL_POLL_IN || what == CURL_POLL_INOUT ? EPOLLIN : 0u) |
                   (what == CURL_POLL_OUT || what == CURL_POLL_INOUT ? EPOLLOUT : 0u);
    if (!watch.watched) ++watch.generation;
    event.data.u64 = EventData(socket, watch.generation);
    if (epoll_ctl(epoll_.Get(), watch.watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, socket, &event) != 0)
        throw std::runtime_error(SystemErrorText(errno));
    watch.watched = true;
}

void CurlEventDriver::unwatch(curl_socket_t socket) {
    if (socket < 0 || static_cast<std::size_t>(socket) >= watches_.size()) return;
    Watch& watch = watches_[static_cast<std::size_t>(socket)];
    if (!watch.watched) return;
    watch.watched = false;
    // curl closes the socket after this, which would take it out of the set as well; taken
    // out now, a number reused at once starts clean.
    epoll_ctl(epoll_.Get(), EPOLL_CTL_DEL, socket, nullptr);
}

void CurlEventDriver::socketsReady() {
    // curl must not be entered again from one of its own callbacks. Should a callback run an
    // event loop, the set is looked at again once it has returned, without spinning meanwhile.
    if (acting_) {
        ready_.setEnabled(false);
        readyWhileActing_ = true;
        return;
    }
    std::array<epoll_event, kReadyBatch> events;
    const int count = epoll_wait(epoll_.Get(), events.data(), kReadyBatch, 0);
    for (int i = 0; i < count; ++i) {
        const auto socket = static_cast<curl_socket_t>(events[i].data.u64 & 0xffffffffu);
        const auto generation = static_cast<std::uint32_t>(events[i].data.u64 >> 32);
        // A socket curl let go of earlier in this batch, or its number already taken anew.
        const Watch& watch = watches_[static_cast<std::size_t>(socket)];
        if (!watch.watched || watch.generation != generation) continue;
        const std::uint32_t ready = events[i].events;
        // A hang-up or an error is news for a reader and a writer alike, as Qt's notifiers
        // reported them; curl finds out which by trying.
        const int actions = ((ready & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0 ? CURL_CSELECT_IN : 0) |
                            ((ready & (EPOLLOUT | EPOLLERR)) != 0 ? CURL_CSELECT_OUT : 0) |
                            ((ready & EPOLLERR) != 0 ? CURL_CSELECT_ERR : 0);
        act(socket, actions);
    }
}

void CurlEventDriver::act(curl_socket_t socket, int events) {
    // As above: a due timeout is rearmed rather than entering curl again.
    if (acting_) {
        if (socket == CURL_SOCKET_TIMEOUT) timer_.start(0);
        return;
    }
    acting_ = true;
    int stillRunning = 0;
    curl_multi_socket_action(multi_.get(), socket, events, &stillRunning);
    acting_ = false;
    if (std::exchange(readyWhileActing_, false)) ready_.setEnabled(true);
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
