#pragma once
// SIGTERM and SIGINT (logging out, Ctrl+C) close the main window the normal way, so the
// data log is closed and the settings are saved.
#include <QObject>

class QSocketNotifier;
class QWidget;

class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QWidget* window);
    ~TerminationSignals() override;

private:
    static void OnSignal(int signal);
    void CloseWindow();

    QWidget* window_;
    QSocketNotifier* notifier_ = nullptr;
};
