#include "ServiceSignals.h"

#include <QSocketNotifier>
#include <csignal>

ServiceSignals::ServiceSignals(std::function<void(int)> stop, std::function<void()> reopen)
    : stop_(std::move(stop)), reopen_(std::move(reopen)), pipe_({SIGTERM, SIGINT, SIGHUP}),
      notifier_(new QSocketNotifier(pipe_.ReadEnd(), QSocketNotifier::Read, this)) {
    connect(notifier_, &QSocketNotifier::activated, this, &ServiceSignals::dispatch);
}

void ServiceSignals::dispatch() {
    // Signals that came together are handled together: a burst of SIGHUPs reopens the logs
    // once, and a stop among them wins over any reopening.
    bool reopen = false;
    for (const int signal : pipe_.Take()) {
        if (signal != SIGHUP) {
            stop_(signal);
            return;
        }
        reopen = true;
    }
    if (reopen) reopen_();
}
