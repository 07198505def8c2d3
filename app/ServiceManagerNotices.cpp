/*
 * Fixes the ping interval at construction and treats a non-zero interval as the sign that systemd
 * asked for pings, so Ready starts the timer only then and Stopping ends it.
 */
#include "ServiceManagerNotices.h"

#include <systemd/sd-daemon.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/Errors.h"

ServiceManagerNotices::ServiceManagerNotices() {
    std::uint64_t period = 0;
    if (sd_watchdog_enabled(0, &period) <= 0) return;
    // Half the period, as sd_watchdog_enabled(3) advises: one late tick is then no miss.
    const auto interval = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::microseconds(period / 2));
    // A period of 1999 microseconds halves to 0 ms, which Ready would take for no watchdog; 1 ms
    // is the least.
    watchdog_.setInterval(std::max(interval, std::chrono::milliseconds(1)));
    connect(&watchdog_, &QTimer::timeout, this, [] { sd_notify(0, "WATCHDOG=1"); });
}

std::string ServiceManagerNotices::Ready() {
    const int sent = sd_notify(0, "READY=1");
    if (watchdog_.interval() > 0) watchdog_.start();
    if (sent < 0) return "cannot tell systemd that kx70d is ready: " + kx70::SystemErrorText(-sent);
    return {};
}

void ServiceManagerNotices::Stopping() {
    watchdog_.stop();
    sd_notify(0, "STOPPING=1");
}
