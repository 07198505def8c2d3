#pragma once
// The window's simple controls: labels and buttons that keep their caption as program
// state (bytes), and the rectangle behind the sensor list.
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <cstdint>
#include <string>
#include <string_view>

namespace kx70 {

// A label that shows its caption as plain text. An auto-sized label fits its size to the
// caption at every change.
class TextLabel : public QLabel {
    Q_OBJECT

public:
    // Characters of a caption laid out at most: wider than any screen even in the narrowest
    // glyphs, so cutting there changes nothing visible and bounds what one change costs.
    static constexpr qsizetype kMaxShownChars = 8192;

    explicit TextLabel(QWidget* parent);

    void SetCaption(std::string bytes);
    // Adds bytes to the end of the caption. Meant for captions that grow in many small steps:
    // the widget follows once per pass of the event loop, not once per step.
    void AppendToCaption(std::string_view bytes);
    const std::string& Caption() const { return caption_; }

    void SetAutoSize(bool autoSize);  // from the next caption on
    void SetFontColor(std::uint32_t rgb);  // 0xRRGGBB; the top byte is ignored
    void SetWhiteBackground();

private:
    void showCaption();

    std::string caption_;
    bool autoSize_ = true;
    bool showPending_ = false;  // an append waits to be shown
};

// A push button whose caption the program compares: kept here exactly as set, because
// desktop themes may add "&" access keys to what the widget itself reports.
class CaptionButton : public QPushButton {
    Q_OBJECT

public:
    explicit CaptionButton(QWidget* parent);

    void SetCaption(std::string bytes);
    const std::string& Caption() const { return caption_; }

private:
    std::string caption_;
};

// A white rectangle with a black outline one pixel wide.
class RectShape : public QWidget {
    Q_OBJECT

public:
    explicit RectShape(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace kx70
