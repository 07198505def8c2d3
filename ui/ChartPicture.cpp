#include "ui/ChartPicture.h"

#include <QImage>
#include <QPainter>

namespace kx70 {

ChartPicture::ChartPicture(QWidget* parent) : QWidget(parent) {}

void ChartPicture::SetBitmap(const PixelBuffer* bitmap) {
    bitmap_ = bitmap;
    update();
}

void ChartPicture::paintEvent(QPaintEvent*) {
    if (bitmap_ == nullptr || bitmap_->Width() <= 0 || bitmap_->Height() <= 0) return;
    // A read-only view of the buffer: the const uchar* constructor never copies, and only
    // const methods of the image are used, so no detach can happen.
    const QImage view(reinterpret_cast<const uchar*>(bitmap_->Data()), bitmap_->Width(), bitmap_->Height(),
                      static_cast<qsizetype>(bitmap_->Width()) * 4, QImage::Format_RGB32);
    QPainter painter(this);
    painter.drawImage(0, 0, view);
}

}  // namespace kx70
