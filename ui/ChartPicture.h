#pragma once
// The picture Image1: shows the chart's pixel buffer at its top left corner, unscaled,
// straight from the buffer's memory.
#include <QWidget>

#include "core/TrendChart.h"

namespace kx70 {

class ChartPicture : public QWidget {
    Q_OBJECT

public:
    explicit ChartPicture(QWidget* parent = nullptr);

    // The buffer must outlive this widget and keep its size; nullptr shows nothing.
    void SetBitmap(const PixelBuffer* bitmap);
    const PixelBuffer* Bitmap() const { return bitmap_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const PixelBuffer* bitmap_ = nullptr;
};

}  // namespace kx70
