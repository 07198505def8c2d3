#include "ui/Application.h"

#include <QMetaObject>
#include <algorithm>

#include "platform/Errors.h"

namespace kx70 {

KX70Application::KX70Application(MessageBoxes& boxes, std::string defaultTitle)
    : boxes_(boxes), title_(std::move(defaultTitle)) {}

void KX70Application::ShowNotice(const std::string& text) { boxes_.Show(title_, text, BoxKind::Notice); }

void KX70Application::HandleException(std::exception_ptr error) noexcept {
    try {
        QueueError({title_, ExceptionText(error) + "."});
    } catch (...) {
        // Out of memory while reporting an error: nothing sensible is left to show.
    }
}

// The box is shown from the event loop, not inside the handler: Qt does not run a timer's
// slot again while it is still running, so a box opened there would stop the timer.
void KX70Application::QueueError(ErrorBox box) {
    if (IsOpenOrWaiting(box.text) || waitingErrors_.size() >= kMaxWaitingErrors) return;
    waitingErrors_.push_back(std::move(box));
    if (showPosted_) return;
    showPosted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            showPosted_ = false;
            ShowWaitingErrors();
        },
        Qt::QueuedConnection);
}

bool KX70Application::IsOpenOrWaiting(const std::string& text) const {
    if (errorBoxOpen_ && openErrorText_ == text) return true;
    return std::any_of(waitingErrors_.begin(), waitingErrors_.end(),
                       [&](const ErrorBox& waiting) { return waiting.text == text; });
}

void KX70Application::ShowPendingErrors() { ShowWaitingErrors(); }

// One box at a time: errors raised while a box is open wait for it to be dismissed.
void KX70Application::ShowWaitingErrors() noexcept {
    if (errorBoxOpen_) return;
    while (!waitingErrors_.empty()) {
        const ErrorBox box = std::move(waitingErrors_.front());
        waitingErrors_.pop_front();
        if (errorStream_ != nullptr) {
            WriteError(box);
            continue;
        }
        errorBoxOpen_ = true;
        openErrorText_ = box.text;
        try {
            boxes_.Show(box.caption, box.text, BoxKind::Error);
        } catch (...) {
            // A box that cannot be shown is lost; the program goes on.
        }
        errorBoxOpen_ = false;
        openErrorText_.clear();
        // Closed by the end of the program rather than by a click: perhaps never read.
        if (errorStream_ != nullptr) WriteError(box);
    }
}

void KX70Application::WriteError(const ErrorBox& box) noexcept {
    try {
        std::string text = box.text;
        std::replace(text.begin(), text.end(), '\r', '\n');
        *errorStream_ << box.caption << ": " << text << '\n';
        errorStream_->flush();
    } catch (...) {
        // Nowhere left to report to.
    }
}

}  // namespace kx70
