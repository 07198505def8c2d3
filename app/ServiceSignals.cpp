#include "ServiceSignals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A signal handler may only write to a descriptor; the event loop reads the other end.
int signalPipe[2] = {-1, -1};

constexpr int kHandled[] = {SIGTERM, SIGINT, SIGHUP};

}  // namespace

ServiceSignals::ServiceSignals(std::function<void(int)> stop, std::function<void()> reopen)
    : stop_(std::move(stop)), reopen_(std::move(reopen)) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0)
        throw std::runtime_error("cannot set up signal handling");
    notifier_ = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &ServiceSignals::dispatch);
    struct sigaction action {};
    action.sa_handler = &ServiceSignals::OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kHandled) ::sigaction(signal, &action, nullptr);
}

ServiceSignals::~ServiceSignals() {
    for (const int signal : kHandled) ::signal(signal, SIG_DFL);
    for (int& fd : signalPipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

void ServiceSignals::OnSignal(int signal) {
    const int saved = errno;
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
    errno = saved;
}

void ServiceSignals::dispatch() {
    // Signals that came together are handled together: a burst of SIGHUPs reopens the logs
    // once, and a stop among them wins over any reopening.
    bool reopen = false;
    char bytes[256];
    ssize_t count = 0;
    while ((count = ::read(signalPipe[1], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < count; ++i) {
            if (bytes[i] != SIGHUP) {
                stop_(bytes[i]);
                return;
            }
            reopen = true;
        }
    }
    if (reopen) reopen_();
}
