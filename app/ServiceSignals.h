#pragma once
// kx70d's signals, turned into calls on the event loop: SIGTERM and SIGINT stop it,
// SIGHUP reopens its log files and reloads its settings, once for signals that arrive
// together.
#include <QObject>
#include <functional>

#include "platform/SignalPipe.h"

class QSocketNotifier;

class ServiceSignals : public QObject {
public:
    ServiceSignals(std::function<void(int signal)> stop, std::function<void()> reopen);

private:
    void dispatch();

    std::function<void(int)> stop_;
    std::function<void()> reopen_;
    kx70::SignalPipe pipe_;
    QSocketNotifier* notifier_ = nullptr;
};
