#pragma once
// The application object: its title, the help file, the message-box door and the
// general error handler that every event handler runs through.
#include <QObject>
#include <cstddef>
#include <deque>
#include <exception>
#include <ostream>
#include <string>
#include <utility>

#include "platform/Seams.h"

namespace kx70 {

class KX70Application : public QObject {
    Q_OBJECT

public:
    // defaultTitle is what boxes carry before the window sets "KX70": the program file's name.
    KX70Application(MessageBoxes& boxes, std::string defaultTitle);

    const std::string& Title() const { return title_; }
    void SetTitle(std::string title) { title_ = std::move(title); }
    const std::string& HelpFile() const { return helpFile_; }
    void SetHelpFile(std::string helpFile) { helpFile_ = std::move(helpFile); }

    // A plain box with no icon and an OK button, captioned with the title; waits.
    void ShowNotice(const std::string& text);

    // Runs one event handler. An error ends it; its message and a full stop are shown in
    // an error box after the handler has returned, from the event loop.
    template <class Handler>
    void Guard(Handler&& handler) noexcept {
        try {
            std::forward<Handler>(handler)();
        } catch (...) {
            HandleException(std::current_exception());
        }
    }

    // Shows at once every error box still waiting; for the end of the program.
    void ShowPendingErrors();

    // From now on errors are written to out, one line each, instead of waiting in boxes:
    // for a program that ends because it was told to, with nobody to click a box away.
    // A box open at this moment, once closed, is written there too.
    void SendErrorsTo(std::ostream& out) { errorStream_ = &out; }

    // Error boxes that may wait while one is open; later errors are dropped until one is
    // dismissed, so a failing timer cannot pile up boxes without end.
    static constexpr std::size_t kMaxWaitingErrors = 8;

private:
    struct ErrorBox {
        std::string caption;
        std::string text;
    };

    void HandleException(std::exception_ptr error) noexcept;
    void QueueError(ErrorBox box);
    bool IsOpenOrWaiting(const std::string& text) const;
    void ShowWaitingErrors() noexcept;
    void WriteError(const ErrorBox& box) noexcept;

    MessageBoxes& boxes_;
    std::string title_;
    std::string helpFile_;
    std::deque<ErrorBox> waitingErrors_;
    std::string openErrorText_;
    bool errorBoxOpen_ = false;
    bool showPosted_ = false;
    std::ostream* errorStream_ = nullptr;
};

}  // namespace kx70
