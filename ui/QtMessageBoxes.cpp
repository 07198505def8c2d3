/*
 * Shows a modal message box and returns once the user has closed it.
 */
#include "ui/QtMessageBoxes.h"

#include <QMessageBox>

#include "ui/DisplayText.h"

namespace kx70 {

void QtMessageBoxes::Show(const std::string& caption, const std::string& text, BoxKind kind) {
    QString shown = DisplayText(text);
    // Pairs go first; otherwise each "\r\n" would become two line breaks.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));

    QMessageBox box;
    box.setWindowTitle(DisplayText(caption));
    // Keeps Qt from interpreting markup in the text.
    box.setTextFormat(Qt::PlainText);
    box.setText(shown);
    box.setIcon(kind == BoxKind::Error ? QMessageBox::Critical : QMessageBox::NoIcon);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

}  // namespace kx70
