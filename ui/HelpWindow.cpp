#include "ui/HelpWindow.h"

#include <QUrl>

// Resources of a static library must be registered by hand; outside any namespace.
static void RegisterHelpResource() { Q_INIT_RESOURCE(kx70help); }

namespace kx70 {

HelpWindow::HelpWindow(QWidget* owner) : QTextBrowser(owner) {
    RegisterHelpResource();
    setObjectName("HelpWindow");
    setWindowFlag(Qt::Window);
    // The help window never keeps the program alive once the main window has closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle("KX70 help");
    setOpenExternalLinks(false);
    setSource(QUrl("qrc:/help/kx70help.html"));
    resize(520, 560);
}

HelpWindow* HelpWindow::ShowContents(QWidget* owner) {
    auto* window = owner->findChild<HelpWindow*>(QString(), Qt::FindDirectChildrenOnly);
    if (window == nullptr) window = new HelpWindow(owner);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

}  // namespace kx70
