#pragma once
// What kx70d tells systemd through sd_notify: READY=1 once its endpoint listens and the reads
// have begun, STOPPING=1 as it stops, and WATCHDOG=1 from the event loop twice per
// WatchdogSec, so that a loop that hangs stops the pings and systemd restarts kx70d.
// Outside a Type=notify service (no NOTIFY_SOCKET) each of them does nothing.
#include <QObject>
#include <QTimer>
#include <string>

class ServiceManagerNotices : public QObject {
public:
    ServiceManagerNotices();

    // Empty, or why systemd could not be told.
    [[nodiscard]] std::string Ready();
    void Stopping();

private:
    QTimer watchdog_;
};
