#pragma once
// Check and radio boxes measured as on the platform the window was designed on: a 13-pixel
// indicator and 4 pixels to the caption. Qt's own styles use more, which cuts captions
// that fit their designed boxes ("Save data to file" in 97 pixels).
#include <QProxyStyle>

namespace kx70 {

class BoxMetricsStyle : public QProxyStyle {
    Q_OBJECT

public:
    static constexpr int kIndicatorSize = 13;
    static constexpr int kCaptionGap = 4;

    // Draws like the application's style otherwise.
    BoxMetricsStyle();

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
};

}  // namespace kx70
