// The picture shows the chart's buffer as it is at each paint, pixel for pixel.
#include <QImage>
#include <QtTest>

#include "core/TrendChart.h"
#include "ui/ChartPicture.h"

using namespace kx70;

class TestChartPicture : public QObject {
    Q_OBJECT

private slots:
    void init() {
        // chart_ is kept from test to test, so Init must restore a white buffer: the second test
        // expects white at (1,0), where the first left red.
        chart_.Init(389, 309);
        readings_.FReadings.fill(kNoReading);
        picture_.resize(389, 309);
        // The picture is bound before the tests plot, so later changes to the buffer must show.
        picture_.SetBitmap(&chart_.Bitmap());
    }

    void showsEveryColumnAsDrawn() {
        readings_.Reading(1) = 21.5f;
        chart_.PlotReadings(readings_);
        readings_.Reading(1) = 259.0f;
        readings_.Reading(7) = -49.0f;
        chart_.PlotReadings(readings_);

        const QImage shown = picture_.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown.size(), QSize(389, 309));
        for (int y = 0; y < 309; ++y)
            for (int x = 0; x < 389; ++x)
                if (shown.pixel(x, y) != chart_.Bitmap().Pixel(x, y))
                    QFAIL(qPrintable(QString("pixel %1,%2 differs").arg(x).arg(y)));
        // A row is 259 minus the value: 21.5 gives 237.5, expected on row 237, 259 gives row 0 and
        // -49 gives row 308. The second PlotReadings call draws in column 1.
        QCOMPARE(shown.pixel(0, 237), QRgb(0xffff0000u));
        QCOMPARE(shown.pixel(1, 0), QRgb(0xffff0000u));
        QCOMPARE(shown.pixel(1, 308), QRgb(0xff008080u));
    }

    void showsOnlyTheBufferAtTheTopLeftUnscaled() {
        chart_.PlotPoint(0, 2, 259.0f);
        // Larger than the 389 by 309 buffer, so centring it would move the point off the corner.
        picture_.resize(400, 320);
        const QImage shown = picture_.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown.pixel(0, 0), QRgb(0xff0000ffu));
        QCOMPARE(shown.pixel(1, 0), QRgb(0xffffffffu));
        QCOMPARE(shown.pixel(0, 1), QRgb(0xffffffffu));
    }

private:
    TrendChart chart_;
    ReadingSet readings_;
    ChartPicture picture_;
};

QTEST_MAIN(TestChartPicture)
#include "ChartPictureTest.moc"
