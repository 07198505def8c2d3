// The general error handler: errors end their handler and are shown afterwards, from the
// event loop, one box at a time, without piling up; the on-screen boxes are plain text.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>
#include <sstream>
#include <stdexcept>
#include <string>

#include "platform/Errors.h"
#include "support/RecordingBoxes.h"
#include "ui/Application.h"
#include "ui/QtMessageBoxes.h"

using namespace kx70;
using kx70::test::RecordingBoxes;

namespace {

// Throws errors inside the application's guard and checks which boxes follow, with RecordingBoxes
// in place of the screen. Guard ends the throwing handler and keeps the message; the box comes
// later, when the event loop runs or ShowPendingErrors is called, unless SendErrorsTo has turned
// the messages to a stream. To act while a box is open, tests hold it open and let a QTimer fire
// inside its wait, where the callback raises further errors or releases the box. The last test
// opens a real QMessageBox and dismisses it the same way.
enum class Raised { KX70Error, StdError, NotAnException, MessageWithFullStop };

void Raise(Raised kind) {
    switch (kind) {
        case Raised::KX70Error: throw EFOpenError("./temper.xml");
        case Raised::StdError: throw std::runtime_error("bad thing");
        case Raised::NotAnException: throw 42;
        case Raised::MessageWithFullStop: throw Exception("Ends here.");
    }
}

}  // namespace

class ErrorGuardTest : public QObject {
    Q_OBJECT

private slots:
    void errorShownAfterHandlerReturned_data();
    void errorShownAfterHandlerReturned();
    void captionIsTitleWhenRaised();
    void timerTicksWhileBoxOpen();
    void sameErrorWhileOpenShownOnce();
    void waitingBoxesBounded();
    void pendingErrorsShownAtOnce();
    void errorsSentToAStreamShowNoBox();
    void aBoxOpenWhenErrorsAreSentAwayIsWrittenToo();
    void screenBoxIsPlainTextWithLines_data();
    void screenBoxIsPlainTextWithLines();
};

void ErrorGuardTest::errorShownAfterHandlerReturned_data() {
    QTest::addColumn<Raised>("raised");
    QTest::addColumn<QString>("shown");
    QTest::newRow("program error") << Raised::KX70Error << QStringLiteral("Cannot open file ./temper.xml.");
    QTest::newRow("library error") << Raised::StdError << QStringLiteral("bad thing.");
    QTest::newRow("not an exception") << Raised::NotAnException << QStringLiteral("Unknown error.");
    // The stop is appended without looking at the text, so a message that already has one ends in
    // two.
    QTest::newRow("full stop always added") << Raised::MessageWithFullStop << QStringLiteral("Ends here..");
}

void ErrorGuardTest::errorShownAfterHandlerReturned() {
    QFETCH(Raised, raised);
    QFETCH(QString, shown);
    RecordingBoxes boxes;
    KX70Application application(boxes, "kx70");
    application.SetTitle("KX70");

    bool endedEarly = true;
    application.Guard([&] {
        Raise(raised);
        endedEarly = false;
    });
    QVERIFY(endedEarly);
    // No events have run since the throw, so a box here would mean it was opened from within the
    // guard.
    QVERIFY(boxes.Shown().empty());

    QTRY_COMPARE(boxes.Shown().size(), std::size_t{1});
    QCOMPARE(QString::fromStdString(boxes.Shown()[0].text), shown);
    QCOMPARE(boxes.Shown()[0].caption, std::string("KX70"));
    QVERIFY(boxes.Shown()[0].kind == BoxKind::Error);

    int handled = 0;
    application.Guard([&] { ++handled; });
    QCOMPARE(handled, 1);
}

void ErrorGuardTest::captionIsTitleWhenRaised() {
    RecordingBoxes boxes;
    KX70Application application(boxes, "kx70");
    // The caption is fixed at the throw, while the title is still the constructor's kx70; the
    // later SetTitle does not reach a waiting error.
    application.Guard([] { throw Exception("early"); });
    application.SetTitle("KX70");
    QTRY_COMPARE(boxes.Shown().size(), std::size_t{1});
    QCOMPARE(boxes.Shown()[0].caption, std::string("kx70"));
}

void ErrorGuardTest::timerTicksWhileBoxOpen() {
    RecordingBoxes boxes;
    KX70Application application(boxes, "KX70");
    boxes.SetHoldOpen(true);

    int ticks = 0;
    int ticksWhileOpen = 0;
    QTimer timer;
    timer.setInterval(5);
    connect(&timer, &QTimer::timeout, this, [&] {
        application.Guard([&] {
            ++ticks;
            // The count rises only while the box is open, because && stops at a false IsOpen. Tick
            // 1 throws, the box opens afterwards, and the third tick inside its wait releases it;
            // if the open box blocked timers, the release would never come.
            if (boxes.IsOpen() && ++ticksWhileOpen == 3) boxes.Release();
            if (ticks == 1) throw Exception("Tick failed");
        });
    });
    timer.start();

    QTRY_COMPARE_WITH_TIMEOUT(ticksWhileOpen, 3, 10000);
    QTRY_VERIFY(!boxes.IsOpen());
    QCOMPARE(boxes.Shown().size(), std::size_t{1});
    QCOMPARE(boxes.Shown()[0].text, std::string("Tick failed."));
}

void ErrorGuardTest::sameErrorWhileOpenShownOnce() {
    RecordingBoxes boxes;
    KX70Application application(boxes, "KX70");
    boxes.SetHoldOpen(true);
    application.Guard([] { throw Exception("Same"); });

    // Runs inside the open box's wait.
    QTimer whileOpen;
    whileOpen.setInterval(1);
    connect(&whileOpen, &QTimer::timeout, this, [&] {
        if (!boxes.IsOpen()) return;
        whileOpen.stop();
        // Same matches the box now open and is dropped; the first Other waits, and the second
        // matches the waiting one. Two boxes remain from four errors.
        application.Guard([] { throw Exception("Same"); });
        application.Guard([] { throw Exception("Other"); });
        application.Guard([] { throw Exception("Other"); });
        // Holding has to end before the release, or the next box would stay open with the timer
        // already stopped and nothing left to release it.
        boxes.SetHoldOpen(false);
        boxes.Release();
    });
    whileOpen.start();

    QTRY_COMPARE(boxes.Shown().size(), std::size_t{2});
    // One more round of events gives a surplus box the chance to appear before the count is
    // checked again.
    QCoreApplication::processEvents();
    QCOMPARE(boxes.Shown().size(), std::size_t{2});
    QCOMPARE(boxes.Shown()[0].text, std::string("Same."));
    QCOMPARE(boxes.Shown()[1].text, std::string("Other."));
}

void ErrorGuardTest::waitingBoxesBounded() {
    RecordingBoxes boxes;
    KX70Application application(boxes, "KX70");
    boxes.SetHoldOpen(true);
    application.Guard([] { throw Exception("First"); });

    QTimer whileOpen;
    whileOpen.setInterval(1);
    connect(&whileOpen, &QTimer::timeout, this, [&] {
        if (!boxes.IsOpen()) return;
        whileOpen.stop();
        // The texts differ so that none is dropped as a repeat, and 50 has to exceed
        // kMaxWaitingErrors for the limit to be reached.
        for (int i = 0; i < 50; ++i) application.Guard([i] { throw Exception("Error " + std::to_string(i)); });
        boxes.SetHoldOpen(false);
        boxes.Release();
    });
    whileOpen.start();

    // The open box does not count as waiting, hence the extra one.
    const std::size_t bound = 1 + KX70Application::kMaxWaitingErrors;
    QTRY_COMPARE(boxes.Shown().size(), bound);
    QCoreApplication::processEvents();
    QCOMPARE(boxes.Shown().size(), bound);
    // When the queue is full the newcomers are dropped, so the earliest errors survive.
    QCOMPARE(boxes.Shown()[1].text, std::string("Error 0."));
}

void ErrorGuardTest::pendingErrorsShownAtOnce() {
    RecordingBoxes boxes;
    KX70Application application(boxes, "KX70");
    application.Guard([] { throw Exception("One"); });
    application.Guard([] { throw Exception("Two"); });
    application.ShowPendingErrors();
    QCOMPARE(boxes.Shown().size(), std::size_t{2});
    QCoreApplication::processEvents();
    QCOMPARE(boxes.Shown().size(), std::size_t{2});
}

void ErrorGuardTest::errorsSentToAStreamShowNoBox() {
    RecordingBoxes boxes;
    KX70Application application(boxes, "KX70");
    // Raised before the stream is set, yet it must go there as well, ahead of the later error.
    application.Guard([] { throw EIniFileException("./KX70ini.txt"); });
    std::ostringstream standardError;
    application.SendErrorsTo(standardError);
    application.Guard([] { throw Exception("Two\rlines"); });

    application.ShowPendingErrors();
    QCoreApplication::processEvents();

    QVERIFY(boxes.Shown().empty());
    QCOMPARE(standardError.str(), std::string("KX70: Unable to write to ./KX70ini.txt.\nKX70: Two\nlines.\n"));
}

void ErrorGuardTest::aBoxOpenWhenErrorsAreSentAwayIsWrittenToo() {
    RecordingBoxes boxes;
    KX70Application application(boxes, "KX70");
    std::ostringstream standardError;
    boxes.SetHoldOpen(true);
    application.Guard([] { throw Exception("Shown"); });
    application.Guard([] { throw Exception("Waiting"); });

    // Runs inside the open box's wait, as a signal would.
    QTimer whileOpen;
    whileOpen.setInterval(1);
    connect(&whileOpen, &QTimer::timeout, this, [&] {
        if (!boxes.IsOpen()) return;
        whileOpen.stop();
        // At this point Shown is on screen and Waiting is queued; both texts go to the stream, and
        // Waiting never gets a box.
        application.SendErrorsTo(standardError);
        boxes.Release();
    });
    whileOpen.start();

    QTRY_COMPARE(standardError.str(), std::string("KX70: Shown.\nKX70: Waiting.\n"));
    QCOMPARE(boxes.Shown().size(), std::size_t{1});
}

void ErrorGuardTest::screenBoxIsPlainTextWithLines_data() {
    QTest::addColumn<BoxKind>("kind");
    QTest::addColumn<QMessageBox::Icon>("icon");
    QTest::newRow("notice") << BoxKind::Notice << QMessageBox::NoIcon;
    QTest::newRow("error") << BoxKind::Error << QMessageBox::Critical;
}

void ErrorGuardTest::screenBoxIsPlainTextWithLines() {
    QFETCH(BoxKind, kind);
    QFETCH(QMessageBox::Icon, icon);
    QtMessageBoxes boxes;

    // Used only for the null check after Show; the properties are copied while the box is open
    // because it may be gone by then.
    QMessageBox* seen = nullptr;
    QString seenText;
    QString seenTitle;
    Qt::TextFormat seenFormat = Qt::AutoText;
    QMessageBox::Icon seenIcon = QMessageBox::Information;
    qsizetype seenButtons = 0;
    QTimer dismisser;
    dismisser.setInterval(5);
    connect(&dismisser, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        seen = box;
        seenText = box->text();
        seenTitle = box->windowTitle();
        seenFormat = box->textFormat();
        seenIcon = box->icon();
        seenButtons = box->buttons().size();
        box->button(QMessageBox::Ok)->click();
    });
    dismisser.start();
    // Show blocks until the box is closed, so the timer has to be running already. The tags must
    // survive as typed, and both a lone CR and a CR LF become one line feed.
    boxes.Show("KX70", "<b>first</b>\rsecond\r\nthird", kind);
    dismisser.stop();

    QVERIFY(seen != nullptr);
    QCOMPARE(seenTitle, QStringLiteral("KX70"));
    QCOMPARE(seenText, QStringLiteral("<b>first</b>\nsecond\nthird"));
    QCOMPARE(seenFormat, Qt::PlainText);
    QCOMPARE(seenIcon, icon);
    QCOMPARE(seenButtons, qsizetype{1});
}

QTEST_MAIN(ErrorGuardTest)
#include "ErrorGuardTest.moc"
