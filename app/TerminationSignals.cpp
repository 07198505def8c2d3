#include "TerminationSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QWidget>
#include <csignal>
#include <iostream>
#include <stdexcept>

#include "ui/Application.h"

TerminationSignals::TerminationSignals(QWidget& window, kx70::KX70Application& application)
    : window_(window), application_(application) {
    try {
        pipe_ = std::make_unique<kx70::SignalPipe>(std::initializer_list<int>{SIGTERM, SIGINT});
    } catch (const std::runtime_error&) {
        return;
    }
    notifier_ = new QSocketNotifier(pipe_->ReadEnd(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::CloseWindow);
}

TerminationSignals::~TerminationSignals() = default;

void TerminationSignals::CloseWindow() {
    pipe_->Take();
    // A message box may be open; the program ends all the same once the window agrees.
    if (!window_.close()) return;
    received_ = true;
    application_.SendErrorsTo(std::cerr);
    // exit(), unlike quit(), also ends loops that run before or after the main one: the
    // start-up notice's, a box's at shut-down.
    QCoreApplication::exit(0);
}
