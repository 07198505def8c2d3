#pragma once
// SIGTERM and SIGINT (logging out, Ctrl+C) close the main window the normal way, so the
// data log is closed and the settings are saved. Once the window has agreed to close, every
// event loop ends, a message box's or the start-up notice's included, and whatever still
// goes wrong is written to standard error: nobody may be left to click a box away.
#include <QObject>
#include <memory>

#include "platform/SignalPipe.h"

class QSocketNotifier;
class QWidget;

namespace kx70 {
class KX70Application;
}

class TerminationSignals : public QObject {
    Q_OBJECT

public:
    TerminationSignals(QWidget& window, kx70::KX70Application& application);
    ~TerminationSignals() override;

    // Whether a signal has ended the program's event loops.
    bool Received() const { return received_; }

private:
    void CloseWindow();

    QWidget& window_;
    kx70::KX70Application& application_;
    std::unique_ptr<kx70::SignalPipe> pipe_;  // none when it cannot be made: signals then end the program
    QSocketNotifier* notifier_ = nullptr;
    bool received_ = false;
};
