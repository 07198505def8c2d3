#include "ui/Controls.h"

#include <QPainter>
#include <QPalette>
#include <utility>

#include "ui/DisplayText.h"

namespace kx70 {

TextLabel::TextLabel(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

void TextLabel::SetCaption(std::string bytes) {
    // Sizing a label to its text is the dear part; a steady unit repeats most captions.
    if (bytes == caption_) return;
    caption_ = std::move(bytes);
    setText(DisplayText(caption_));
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
