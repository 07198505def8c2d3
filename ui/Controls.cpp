#include "ui/Controls.h"

#include <QMetaObject>
#include <QPainter>
#include <QPalette>
#include <utility>

#include "ui/DisplayText.h"

namespace kx70 {

TextLabel::TextLabel(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

void TextLabel::SetCaption(std::string bytes) {
    // Sizing a label to its text is the dear part; a steady unit repeats most captions.
    if (bytes == caption_ && !showPending_) return;
    caption_ = std::move(bytes);
    showPending_ = false;
    showCaption();
}

void TextLabel::AppendToCaption(std::string_view bytes) {
    caption_ += bytes;
    if (std::exchange(showPending_, true)) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (std::exchange(showPending_, false)) showCaption();
        },
        Qt::QueuedConnection);
}

void TextLabel::showCaption() {
    // A byte gives at most one character, and three bytes at least one: a prefix four times
    // as long as the characters shown holds them all.
    QString shown = DisplayText(std::string_view(caption_).substr(0, 4 * kMaxShownChars));
    if (shown.size() > kMaxShownChars) {
        // Never between the two halves of a surrogate pair.
        const bool pairCut = shown[kMaxShownChars - 1].isHighSurrogate();
        shown.truncate(pairCut ? kMaxShownChars - 1 : kMaxShownChars);
    }
    setText(shown);
    if (autoSize_) adjustSize();
}

void TextLabel::SetAutoSize(bool autoSize) { autoSize_ = autoSize; }

void TextLabel::SetFontColor(std::uint32_t rgb) {
    QPalette colors = palette();
    colors.setColor(QPalette::WindowText, QColor::fromRgb(rgb & 0xffffffu));
    setPalette(colors);
}

void TextLabel::SetWhiteBackground() {
    QPalette colors = palette();
    colors.setColor(QPalette::Window, Qt::white);
    setPalette(colors);
    setAutoFillBackground(true);
}

CaptionButton::CaptionButton(QWidget* parent) : QPushButton(parent) {}

void CaptionButton::SetCaption(std::string bytes) {
    caption_ = std::move(bytes);
    setText(DisplayText(caption_));
}

RectShape::RectShape(QWidget* parent) : QWidget(parent) {}

void RectShape::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::white);
    painter.drawRect(0, 0, width() - 1, height() - 1);
}

}  // namespace kx70
