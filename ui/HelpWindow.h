#pragma once
// The program's own help page, shown in a window that belongs to the main window.
#include <QTextBrowser>

namespace kx70 {

class HelpWindow : public QTextBrowser {
    Q_OBJECT

public:
    explicit HelpWindow(QWidget* owner);

    // Shows the owner's help window, creating it on first use.
    static HelpWindow* ShowContents(QWidget* owner);
};

}  // namespace kx70
