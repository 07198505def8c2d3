#include "ui/TextPanel.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <utility>

#include "ui/DisplayText.h"

namespace kx70 {
namespace {

// The widget keeps one block per line, so every kind of line break becomes '\n' there.
QString WidgetText(std::string_view bytes) {
    QString text = DisplayText(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

}  // namespace

// Marks the panel's own changes, so that only the user's edits send the model back to
// the widget's text. Undo history is dropped: it would otherwise grow with every line the
// program appends and deletes.
class TextPanel::ProgramEdit {
public:
    explicit ProgramEdit(TextPanel& panel) : panel_(panel) {
        panel_.programEditing_ = true;
        panel_.document()->setUndoRedoEnabled(false);
    }
    ~ProgramEdit() {
        panel_.document()->setUndoRedoEnabled(true);
        panel_.programEditing_ = false;
    }
    ProgramEdit(const ProgramEdit&) = delete;
    ProgramEdit& operator=(const ProgramEdit&) = delete;

private:
    TextPanel& panel_;
};

TextPanel::TextPanel(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setWordWrapMode(QTextOption::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setTabChangesFocus(true);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!programEditing_) typedInto_ = true;
    });
}

const TextLines& TextPanel::Lines() {
    if (typedInto_) {
        lines_ = linesFromWidget();
        typedInto_ = false;
    }
    return lines_;
}

void TextPanel::SetLines(TextLines lines) {
    lines_ = std::move(lines);
    typedInto_ = false;
    showWholeText();
}

void TextPanel::Clear() { SetLines(TextLines()); }

void TextPanel::LoadFromFile(const std::string& path) { SetLines(TextLines::LoadFile(path)); }

void TextPanel::AppendLine(std::string_view text) {
    Lines();
    const ProgramEdit edit(*this);
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // Text that does not end with a line break leaves a non-empty last block: the new line
    // starts a block of its own, as it does in the model.
    QString added = cursor.block().length() > 1 ? QStringLiteral("\n") : QString();
    added += WidgetText(text);
    added += QLatin1Char('\n');
    cursor.insertText(added);
    lines_.AppendLine(text);
}

void TextPanel::DeleteFirstLine() {
    Lines();
    if (lines_.Count() == 0) return;
    const ProgramEdit edit(*this);
    QTextCursor cursor(document());
    if (!cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor)) {
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    }
    cursor.removeSelectedText();
    lines_.DeleteFirstLine();
}

void TextPanel::showWholeText() {
    const ProgramEdit edit(*this);
    setPlainText(WidgetText(lines_.Bytes()));
}

TextLines TextPanel::linesFromWidget() const {
    QString text;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        if (block != document()->begin()) text += QLatin1Char('\n');
        text += block.text();
    }
    // A soft line break typed into a block is a line break too.
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return TextLines::Parse(text.toStdString());
}

TextPanel::OneRepaint::OneRepaint(TextPanel& panel) : panel_(panel) { panel_.setUpdatesEnabled(false); }

TextPanel::OneRepaint::~OneRepaint() {
    panel_.setUpdatesEnabled(true);
    panel_.moveCursor(QTextCursor::End);
    panel_.ensureCursorVisible();
}

}  // namespace kx70
