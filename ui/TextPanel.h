#pragma once
// A multi-line text panel: no wrapping, both scroll bars, editable. The program reads its
// lines from the line model behind it, never from the widget's layout, so a line is the
// same at any width, also at width 0 while the panel is hidden.
#include <QPlainTextEdit>
#include <string>
#include <string_view>

#include "core/TextLines.h"

namespace kx70 {

class TextPanel : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit TextPanel(QWidget* parent);

    // The lines as the program counts and reads them, what the user typed included.
    const TextLines& Lines();

    void SetLines(TextLines lines);
    void Clear();
    // Raises EFOpenError or EMemoCapacityError; the panel is then unchanged.
    void LoadFromFile(const std::string& path);

    void AppendLine(std::string_view text);
    void DeleteFirstLine();

    // Holds back repainting while it lives; then the panel is repainted once and scrolled
    // so that the caret at the end of the text, and with it the newest line, is in view.
    class OneRepaint {
    public:
        explicit OneRepaint(TextPanel& panel);
        ~OneRepaint();
        OneRepaint(const OneRepaint&) = delete;
        OneRepaint& operator=(const OneRepaint&) = delete;

    private:
        TextPanel& panel_;
    };

private:
    class ProgramEdit;

    void showWholeText();
    TextLines linesFromWidget() const;

    TextLines lines_;
    bool typedInto_ = false;  // the widget holds text the model has not taken in yet
    bool programEditing_ = false;
};

}  // namespace kx70
