// The data log as repeated reading drives it, and the chart as the window shows it.
#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QPalette>
#include <QtTest>
#include <memory>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/TextLines.h"
#include "platform/Errors.h"
#include "platform/LockedFile.h"
#include "support/FileBytes.h"
#include "support/FileSabotage.h"
#include "support/WindowFixture.h"
#include "ui/ChartPicture.h"
#include "ui/Controls.h"
#include "ui/Maker.h"
#include "ui/TextPanel.h"

using namespace kx70;
using kx70::test::FileText;

namespace {

// The device and pipe tests create "KX70Data.txt" in the working directory before the log is
// opened. That is this same path, so OpenDataLog follows whatever they put there.
constexpr const char* kFixedLog = "./KX70Data.txt";
constexpr const char* kWelcome = "Welcome to QuelloryLog- KX70";
constexpr const char* kGapExplained = "Data at left of gap is newest, at right, oldest.";

// The two values go in verbatim, so a caller can pass text with a trailing unit such as "45.3 %"
// and see what the scan makes of it.
std::string TwoSensorDocument(const std::string& first, const std::string& second) {
    return "<?xml version=\"1.0\"?>\r\n<Unit>\r\n<Sensors>\r\n<Name>Room</Name>\r\n<Temper>" + first +
           "</Temper>\r\n<Name>Cellar</Name>\r\n<Temper>" + second + "</Temper>\r\n</Sensors>\r\n";
}

// Runs the action and returns the message of an EInOutError, or an empty string when nothing was
// thrown. Comparing with an empty string therefore asserts success. An exception of another type
// is not caught here and fails the test.
template <class Action>
std::string InOutErrorOf(Action action) {
    try {
        action();
    } catch (const EInOutError& error) {
        return error.what();
    }
    return "";
}

}  // namespace

class TestLogChart : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around each test function and each data row, so no log,
    // caption or clock setting carries over from one row to the next.
    void init() {
        fixture_ = std::make_unique<test::WindowFixture>();
        window_ = &fixture_->Window();
    }

    // The raw pointer goes first because the fixture owns the window it points to.
    void cleanup() {
        window_ = nullptr;
        fixture_.reset();
    }

    // ---- data log ----

    void openDataLogNamesTheFileFromTheChoiceAndTheClock_data() {
        QTest::addColumn<bool>("fixedName");
        QTest::addColumn<int>("minute");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("fixed") << true << 30 << "./KX70Data.txt";
        QTest::newRow("dated") << false << 30 << "./KX70d200506281430.txt";
        // Minute 7 must appear as "07"; without the padding, names would differ in length and not
        // sort by time.
        QTest::newRow("dated, other minute") << false << 7 << "./KX70d200506281407.txt";
    }

    void openDataLogNamesTheFileFromTheChoiceAndTheClock() {
        QFETCH(bool, fixedName);
        QFETCH(int, minute);
        QFETCH(QString, fileName);
        fixture_->clock.now.minute = minute;
        window_->cbFixedname->setChecked(fixedName);

        window_->OpenDataLog();
        QVERIFY(window_->FLogging);
        QCOMPARE(QString::fromStdString(window_->FDataFile.Path()), fileName);
        // Opening alone creates the file but writes no heading. The first content comes from a
        // scan.
        QCOMPARE(FileText(fileName.toUtf8().constData()), std::string());
        window_->CloseDataLog();
        QVERIFY(!window_->FLogging);
    }

    void scansWhileLoggingWriteOneLineEach() {
        window_->cbFixedname->setChecked(true);
        window_->OpenDataLog();
        Scan(5, TwoSensorDocument("21.5", "8.0"));
        Scan(25, "");  // a failed fetch leaves no sensor: the time stamp alone
        Scan(45, TwoSensorDocument("21.6", "45.3 %"));
        window_->CloseDataLog();
        // Each line is the time stamp, then the values joined by semicolons, then CR LF. The scan
        // at second 5 gives 20050628143005;21.5;8.0, and "45.3 %" is logged as 45.3 without its
        // unit.
        const std::string logged = "20050628143005;21.5;8.0\r\n20050628143025\r\n20050628143045;21.6;45.3\r\n";
        QCOMPARE(FileText(kFixedLog), logged);

        Scan(55, TwoSensorDocument("1", "2"));
        QCOMPARE(FileText(kFixedLog), logged);  // not logging: nothing added
    }

    // The dated name stops at the minute, so both starts open KX70d200506281430.txt. The second
    // start empties the file, which is why the line from second 5 is gone and only the one from
    // second 50 remains.
    void twoStartsInOneMinuteShareTheDatedFile() {
        window_->cbFixedname->setChecked(false);
        window_->OpenDataLog();
        Scan(5, TwoSensorDocument("21.5", "8.0"));
        window_->CloseDataLog();

        fixture_->clock.now.second = 50;
        window_->OpenDataLog();
        Scan(50, TwoSensorDocument("22", "9"));
        window_->CloseDataLog();
        QCOMPARE(FileText("./KX70d200506281430.txt"), std::string("20050628143050;22;9\r\n"));
    }

    // The other holder's line must survive the refused open, so the lock has to be won before the
    // file is emptied. An open that truncated first would wipe a log another copy is still
    // writing.
    void aLogHeldElsewhereIsRefusedAndLoggingStaysOff() {
        LockedFile otherCopy = LockedFile::CreateExclusive(kFixedLog);
        otherCopy.Write("20050628142905;20.0\r\n");
        window_->cbFixedname->setChecked(true);

        QCOMPARE(InOutErrorOf([&] { window_->OpenDataLog(); }), "I/O error " + std::to_string(EWOULDBLOCK));
        QVERIFY(!window_->FLogging);
        QCOMPARE(FileText(kFixedLog), std::string("20050628142905;20.0\r\n"));
        // Runs outside InOutErrorOf, so a close that threw with no log open would fail the test.
        window_->CloseDataLog();  // nothing to close
        otherCopy.Close();
    }

    void aFailedWriteKeepsLoggingOn() {
        // /dev/full accepts an open but fails each write with ENOSPC, which is 28 on Linux. This
        // gives a full disk on demand.
        QCOMPARE(::symlink("/dev/full", "KX70Data.txt"), 0);
        window_->cbFixedname->setChecked(true);
        window_->OpenDataLog();

        QCOMPARE(InOutErrorOf([&] { Scan(5, TwoSensorDocument("21.5", "8.0")); }), std::string("I/O error 28"));
        QVERIFY(window_->FLogging);
        QCOMPARE(window_->laTS[0]->Caption(), std::string("21.5 deg"));  // the scan finished first
        // The second scan reports the same error, which shows that the log was still open and was
        // written to again after the first failure.
        QCOMPARE(InOutErrorOf([&] { Scan(25, TwoSensorDocument("21.6", "8.1")); }), std::string("I/O error 28"));
        window_->CloseDataLog();
        QVERIFY(!window_->FLogging);
    }

    void aNamedPipeNobodyReadsNeverHoldsTheWindow() {
        QCOMPARE(::mkfifo("KX70Data.txt", 0600), 0);
        // Another program has filled the pipe and reads nothing from it.
        const int filler = ::open("KX70Data.txt", O_RDWR | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(filler >= 0);
        const std::string block(4096, 'x');
        // The descriptor is non-blocking, so write returns -1 once the pipe is full and the loop
        // ends there instead of waiting. Filler stays open until the end, so the pipe keeps both a
        // reader and its content.
        while (::write(filler, block.data(), block.size()) > 0) {
        }
        window_->cbFixedname->setChecked(true);
        window_->OpenDataLog();

        ::alarm(60);  // the bound: a write that waits for the pipe ends the test run
        const std::string failure = InOutErrorOf([&] { Scan(5, TwoSensorDocument("21.5", "8.0")); });
        ::alarm(0);

        // EAGAIN is what a non-blocking write to a full pipe reports. A blocking write would hang
        // until the alarm instead.
        QCOMPARE(failure, "I/O error " + std::to_string(EAGAIN));
        QCOMPARE(window_->laTS[0]->Caption(), std::string("21.5 deg"));
        QVERIFY(window_->FLogging);
        window_->CloseDataLog();
        QVERIFY(!window_->FLogging);
        ::close(filler);
    }

    void devicesKeepWorkingAsLogs() {
        QCOMPARE(::symlink("/dev/null", "KX70Data.txt"), 0);
        window_->cbFixedname->setChecked(true);
        window_->OpenDataLog();
        // A full minute of writes to /dev/null must pass without an exception, and closing must
        // not object to a target that is no regular file.
        for (int second = 0; second < 60; ++second) Scan(second, TwoSensorDocument("21.5", "8.0"));
        QCOMPARE(InOutErrorOf([&] { window_->CloseDataLog(); }), std::string());
        QVERIFY(!window_->FLogging);
    }

    void aFailedCloseStillEndsLogging() {
        window_->cbFixedname->setChecked(true);
        window_->OpenDataLog();
        // The descriptor is closed without the log knowing, so its own close later gets EBADF.
        QVERIFY(test::CloseDescriptorBehindTheBack(kFixedLog));

        QCOMPARE(InOutErrorOf([&] { window_->CloseDataLog(); }), "I/O error " + std::to_string(EBADF));
        QVERIFY(!window_->FLogging);
        // The second close succeeds because the failed one already gave up the file; otherwise the
        // same error would come back.
        QCOMPARE(InOutErrorOf([&] { window_->CloseDataLog(); }), std::string());
    }

    // ---- chart ----

    void initChartSizesThePictureAndColoursTheLegend() {
        window_->InitChart();
        QCOMPARE(window_->FChart.FGraphWidth, 389);
        QCOMPARE(window_->FChart.FGraphHeight, 309);
        // Compares addresses: the image control shows the chart's own bitmap, not a copy, so later
        // plotting reaches the screen.
        QCOMPARE(window_->Image1->Bitmap(), &window_->FChart.Bitmap());
        QVERIFY(fixture_->boxes.Shown().empty());
        for (int slot = 1; slot <= kSensorSlots; ++slot) {
            // Slots count from 1 while the colour and label arrays count from 0, hence the shift
            // by one.
            const QRgb traceColor = window_->FChart.FTraceColors[static_cast<std::size_t>(slot - 1)];
            QCOMPARE(window_->laSName[slot - 1]->palette().color(QPalette::WindowText).rgb(), traceColor);
        }
    }

    void aNarrowPictureBringsTheNotice_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("notice");
        // The limit lies between these two widths: 25 still brings the notice, 26 no longer does.
        QTest::newRow("25") << 25 << true;
        QTest::newRow("26") << 26 << false;
    }

    void aNarrowPictureBringsTheNotice() {
        QFETCH(int, width);
        QFETCH(bool, notice);
        window_->Image1->resize(width, 309);
        window_->InitChart();
        QCOMPARE(fixture_->boxes.Shown().size(), notice ? 1u : 0u);
        if (notice) {
            QCOMPARE(fixture_->boxes.Shown()[0].text, std::string("fatal flaw. contact ") + kMakerWebAddress);
            QCOMPARE(fixture_->boxes.Shown()[0].kind, BoxKind::Notice);
        }
        QCOMPARE(window_->FChart.FGraphWidth, width);  // the chart works with it all the same
    }

    void plotReadingsShowsTheColumnInThePicture() {
        window_->InitChart();
        // Clears all slots first, so the pixels checked below can only come from slots 1 and 3.
        window_->FReadingSet.FReadings.fill(kNoReading);
        window_->FReadingSet.Reading(1) = 21.5f;
        window_->FReadingSet.Reading(3) = -49.0f;
        window_->PlotReadings();

        const QImage shown = window_->Image1->grab().toImage();
        // The picture has rows 0 to 308, and -49 lands on the bottom one. 21.5 is 70.5 higher and
        // lands on row 237, 71 rows up. The white pixels above and to the right show that the mark
        // is one pixel high and one column wide.
        QCOMPARE(shown.pixel(0, 237), QRgb(0xffff0000u));
        QCOMPARE(shown.pixel(0, 308), QRgb(0xff000000u));
        QCOMPARE(shown.pixel(0, 236), QRgb(0xffffffffu));
        QCOMPARE(shown.pixel(1, 237), QRgb(0xffffffffu));
    }

    void theGapCaptionAppearsWhenThePlotColumnWraps() {
        window_->InitChart();
        window_->FReadingSet.FReadings.fill(kNoReading);
        // After 389 calls the column stands at 389, one past the last valid column, 388, and the
        // welcome text is still there. The next call wraps to 0, places the gap at 25 and changes
        // the caption.
        for (int call = 1; call <= 389; ++call) window_->PlotReadings();
        QCOMPARE(window_->FChart.FPlotColumn, 389);
        QCOMPARE(window_->laGapMeaning->Caption(), std::string(kWelcome));

        window_->PlotReadings();
        QCOMPARE(window_->FChart.FPlotColumn, 0);
        QCOMPARE(window_->FChart.FGapColumn, 25);
        QCOMPARE(window_->laGapMeaning->Caption(), std::string(kGapExplained));
    }

private:
    // The clock is set before parsing because the logged time stamp is taken from it. Only the
    // second changes, so the date, hour and minute stay as the fixture or the test set them.
    // Errors from writing the log pass through to the caller.
    void Scan(int second, const std::string& document) {
        fixture_->clock.now.second = second;
        window_->DocumentMemo->SetLines(TextLines::Parse(document));
        window_->ParseTemperDoc();
    }

    std::unique_ptr<test::WindowFixture> fixture_;
    // Not owned; valid only between init and cleanup.
    TKX70f1* window_ = nullptr;
};

// Supplies main with a QApplication, which the widgets need. The .moc include must follow the
// class because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestLogChart)
#include "LogChartTest.moc"
