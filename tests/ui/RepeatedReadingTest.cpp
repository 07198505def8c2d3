// Repeated reading: start and stop, the log it keeps, the locks, the intervals, the tick.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>
#include <memory>
#include <string>

#include "fetch/HttpCli.h"
#include "support/FileBytes.h"
#include "support/FileSabotage.h"
#include "support/SampleDocuments.h"
#include "support/ScriptedHttpServer.h"
#include "support/WindowFixture.h"
#include "ui/Controls.h"
#include "ui/TextPanel.h"

using namespace kx70;
using kx70::test::FileBytes;
using kx70::test::HttpAnswer;
using kx70::test::ScriptedAnswer;
using kx70::test::ScriptedHttpServer;

namespace {

// The tests expect this document to give 21.5 for Room and 8.0 for the second sensor; these are
// the two values in each expected log line.
const std::string& kDocument = test::kRoomCellarDocument;

// Looks in the current directory and leaves out directories. The pattern matches the dated and the
// fixed log name, but also KX70ini.txt, so a test that compares this list must do it before the
// settings are saved.
QStringList LogFiles() { return QDir(".").entryList({"KX70*.txt"}, QDir::Files); }

}  // namespace

// Each test gets its own window and scripted server from init(). The tests mostly call the
// window's handlers directly inside Guard, and Timer1Timer() stands for a tick.
// buReadRepeatedlyClick() both starts and stops: the first call opens the log and reads once, the
// next closes it. The log lines take their time from the fixture's clock, which a test moves by
// setting its seconds, and the server's connection count tells how many reads really took place.
class TestRepeatedReading : public QObject {
    Q_OBJECT

private slots:
    void init() {
        fixture_ = std::make_unique<test::WindowFixture>(test::WindowOptions{{}, 1, "kx70"});
        window_ = &fixture_->Window();
        server_ = std::make_unique<ScriptedHttpServer>();
        // One answer is enough for tests with several reads: threeLoggedReadsLeaveThreeLines makes
        // three connections and gets the same values each time.
        server_->Play({HttpAnswer("200 OK", kDocument)});
        fixture_->app.Guard([this] { window_->FormCreate(); });
        // Setting the text runs the address check, so this has to come before
        // EnableReadButtons(true). In the other order the check would disable the buttons again.
        window_->IPAddress->setText(QString::fromStdString(server_->Address()));
        window_->EnableReadButtons(true);  // a test address carries its port, which the check refuses
        // Ticks come only when a test asks for them, so reads can be counted.
        window_->rb10min->click();
    }

    void cleanup() {
        // window_ only points at the window that the fixture holds, so it is cleared before the
        // fixture goes.
        window_ = nullptr;
        // The window goes first and the server after it, so the window does not outlive the server
        // it reads from.
        fixture_.reset();
        server_.reset();
    }

    void startReadsAtOnceLocksTheFieldsAndLogs() {
        // The start makes the first read itself, without waiting for a tick, which is why one
        // connection is expected below.
        fixture_->app.Guard([this] { window_->buReadRepeatedlyClick(); });

        QVERIFY(window_->Timer1->isActive());
        // Ten minutes in milliseconds: 10 * 60 * 1000 = 600000, from the button that init()
        // clicked.
        QCOMPARE(window_->Timer1->interval(), 600000);
        QCOMPARE(window_->buReadRepeatedly->Caption(), std::string("Stop Reading Repeatedly"));
        QCOMPARE(server_->Connections(), 1);
        QCOMPARE(window_->FChart.FPlotColumn, 1);
        // The fields that decide where to read, how often and into which file are locked while
        // reading goes on. The same list is checked again after the stop, so a control that is
        // locked but not released fails the test.
        QWidget* const locked[] = {window_->IPAddress, window_->IPPort,  window_->cbSaveTofile, window_->cbFixedname,
                                   window_->rbFastest, window_->rb20Sec, window_->rb40Sec,      window_->rb2Min,
                                   window_->rb5Min,    window_->rb10min};
        for (QWidget* control : locked) QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
        // Reading once, quitting, the panels and the help must stay within reach during repeated
        // reading, and so must the button itself, since it is the only one here that stops without
        // quitting.
        QWidget* const usable[] = {window_->buReadTtures, window_->buQuit, window_->buShowHideMemos, window_->buHelp,
                                   window_->buSTFHelp, window_->buReadRepeatedly};
        for (QWidget* control : usable) QVERIFY2(control->isEnabled(), qPrintable(control->objectName()));
        QVERIFY(window_->FLogging);
        // The name carries date, hour and minute, 2005-06-28 14:30. The seconds appear only in the
        // lines of the log.
        QCOMPARE(LogFiles(), QStringList("KX70d200506281430.txt"));

        fixture_->app.Guard([this] { window_->buReadRepeatedlyClick(); });

        QVERIFY(!window_->Timer1->isActive());
        QVERIFY(!window_->FLogging);
        QCOMPARE(window_->buReadRepeatedly->Caption(), std::string("Read Repeatedly"));
        for (QWidget* control : locked) QVERIFY2(control->isEnabled(), qPrintable(control->objectName()));
        QVERIFY(fixture_->boxes.Shown().empty());
    }

    // The start reads at second 5 and the two ticks at 6 and 7, so the seconds in the log show
    // that each line takes the time of its own read.
    void threeLoggedReadsLeaveThreeLines() {
        fixture_->app.Guard([this] { window_->buReadRepeatedlyClick(); });
        fixture_->clock.now.second = 6;
        fixture_->app.Guard([this] { window_->Timer1Timer(); });
        fixture_->clock.now.second = 7;
        fixture_->app.Guard([this] { window_->Timer1Timer(); });
        // The stop closes the log before its bytes are compared. It makes no read of its own: the
        // connections stay at three.
        fixture_->app.Guard([this] { window_->buReadRepeatedlyClick(); });

        QCOMPARE(FileBytes("KX70d200506281430.txt"),
                 QByteArray("20050628143005;21.5;8.0\r\n20050628143006;21.5;8.0\r\n20050628143007;21.5;8.0\r\n"));
        QCOMPARE(window_->FChart.FPlotColumn, 3);
        QCOMPARE(server_->Connections(), 3);
    }

    void withoutSavingNoFileIsWritten() {
        window_->cbSaveTofile->setChecked(false);
        fixture_->app.Guard([this] { window_->buReadRepeatedlyClick(); });
        // The stop finds no open log here and must pass over the closing without an error box.
        fixture_->app.Guard([this] { window_->buReadRepeatedlyClick(); });

        QVERIFY(!window_->FLogging);
        QVERIFY(LogFiles().isEmpty());
        QVERIFY(fixture_->boxes.Shown().empty());
    }

    void startHidesShownPanelsAndLeavesHiddenOnesHidden_data() {
        QTest::addColumn<bool>("hiddenBefore");
        QTest::newRow("shown") << false;
        QTest::newRow("hidden") << true;
    }

    // Both rows must end in the same state. The hidden row catches a start that merely switches
    // the panels over, because that would show them again.
    void startHidesShownPanelsAndLeavesHiddenOnesHidden() {
        QFETCH(bool, hiddenBefore);
        // Gives both panels the same stored width, so that the zero widths checked below come from
        // hiding and not from these fields.
        window_->FDisplayMemoWidth = window_->FDocumentMemoWidth = 369;
        if (hiddenBefore) window_->buShowHideMemosClick();

        fixture_->app.Guard([this] { window_->buReadRepeatedlyClick(); });

        QVERIFY(window_->FMemosHidden);
        QCOMPARE(window_->buShowHideMemos->Caption(), std::string("Show Memos"));
        QCOMPARE(window_->DisplayMemo->width(), 0);
        QCOMPARE(window_->DocumentMemo->width(), 0);
    }

    // Seconds 5 and 40 fall in the same minute and so give the same file name. The second start
    // begins the file anew instead of appending, and only the line of second 40 is left.
    void twoStartsInOneMinuteReplaceTheDatedFile() {
        for (int second : {5, 40}) {
            fixture_->clock.now.second = second;
            fixture_->app.Guard([this] { window_->buReadRepeatedlyClick(); });
            fixture_->app.Guard([this] { window_->buReadRepeatedlyClick(); });
        }
        QCOMPARE(LogFiles(), QStringList("KX70d200506281430.txt"));
        QCOMPARE(FileBytes("KX70d200506281430.txt"), QByteArray("20050628143040;21.5;8.0\r\n"));
    }

    // The first run fills columns 0 and 1, by the start and one tick. The second start plots into
    // column 2, so the plot column ends at 3; a chart cleared at the start would end at 1.
    void stopAndStartContinueAtTheCurrentColumns() {
        fixture_->app.Guard([this] { window_->buReadRepeatedlyClick(); });
        fixture_->app.Guard([this] { window_->Timer1Timer(); });
        fixture_->app.Guard([this] { window_->buReadRepeatedlyClick(); });
        QCOMPARE(window_->FChart.FPlotColumn, 2);

        fixture_->app.Guard([this] { window_->buReadRepeatedlyClick(); });
        fixture_->app.Guard([this] { window_->buReadRepeatedlyClick(); });

        QCOMPARE(window_->FChart.FPlotColumn, 3);
        // The gap runs ahead of the plot: with the plot column at 3 it stands at 28, which is 25
        // further on.
        QCOMPARE(window_->FChart.FGapColumn, 28);
        // Room, 21.5, in red: one point in each of the three columns, the first ones kept.
        const std::int32_t roomRow = 309 - 22 - 50;
        for (std::int32_t column = 0; column < 3; ++column)
            QCOMPARE(window_->FChart.Bitmap().Pixel(column, roomRow), 0xffff0000u);
        // FPlotColumn is the next column to fill, not the last one filled, so column 3 is still
        // blank.
        QCOMPARE(window_->FChart.Bitmap().Pixel(3, roomRow), kWhite);
        QVERIFY(fixture_->boxes.Shown().empty());
    }

    void fixedFilenameReplacesAnOldLogAtTheStart() {
        // The old log is longer than the single new line of 25 bytes. If the start wrote over it
        // without emptying it, the rest of the old text would remain at the end and the comparison
        // would fail.
        fixture_->WriteFile("KX70Data.txt", "20040101000000;1.0;2.0\r\nold lines\r\nmore old lines\r\n");
        window_->cbFixedname->setChecked(true);

        fixture_->app.Guard([this] { window_->buReadRepeatedlyClick(); });
        fixture_->app.Guard([this] { window_->buReadRepeatedlyClick(); });

        QCOMPARE(LogFiles(), QStringList("KX70Data.txt"));
        QCOMPARE(FileBytes("KX70Data.txt"), QByteArray("20050628143005;21.5;8.0\r\n"));
        QVERIFY(fixture_->boxes.Shown().empty());
    }

    void intervalsFollowTheChosenButton() {
        // A window of its own is needed because init() has already clicked rb10min on the shared
        // one, and the interval before any choice is checked first.
        test::WindowFixture fresh({{}, 1, "kx70"});
        TKX70f1& window = fresh.Window();
        fresh.app.Guard([&window] { window.FormCreate(); });
        // No button gives 900. It holds only until the first real choice, after which rbFastest
        // gives 2000.
        QCOMPARE(window.Timer1->interval(), 900);

        window.rbFastest->click();  // already selected: nothing runs
        QCOMPARE(window.Timer1->interval(), 900);

        // rb20Sec comes before rbFastest on purpose. rbFastest is selected at the start, so its
        // click has an effect only after another button has taken the selection.
        const std::pair<QRadioButton*, int> choices[] = {{window.rb20Sec, 20000}, {window.rbFastest, 2000},
                                                         {window.rb40Sec, 40000}, {window.rb2Min, 120000},
                                                         {window.rb5Min, 300000}, {window.rb10min, 600000}};
        for (const auto& [button, interval] : choices) {
            button->click();
            QCOMPARE(window.Timer1->interval(), interval);
            // Choosing an interval only sets it; the timer runs only after a start.
            QVERIFY(!window.Timer1->isActive());
        }
    }

    void tenMinutesGivesAnImmediateReadAndTheNextOneTenMinutesLater() {
        fixture_->app.Guard([this] { window_->buReadRepeatedlyClick(); });

        QCOMPARE(server_->Connections(), 1);
        QVERIFY(window_->Timer1->isActive());
        QCOMPARE(window_->Timer1->interval(), 600000);
        // Time passes between the start of the timer and this line, so an exact value cannot be
        // expected. The bound leaves 10 seconds of the 600000 ms for the read and a slow machine.
        QVERIFY(window_->Timer1->remainingTime() > 590000);
    }

    // A single read during repeated reading shares the open log and adds a line with its own time,
    // second 9. The plot column stays at 1, so the chart holds only what the start and the ticks
    // read.
    void readOnceWhileRunningIsLoggedButNotPlotted() {
        fixture_->app.Guard([this] { window_->buReadRepeatedlyClick(); });
        fixture_->clock.now.second = 9;
        fixture_->app.Guard([this] { window_->buReadTturesClick(); });
        fixture_->app.Guard([this] { window_->buReadRepeatedlyClick(); });

        QCOMPARE(window_->FChart.FPlotColumn, 1);
        QCOMPARE(FileBytes("KX70d200506281430.txt"),
                 QByteArray("20050628143005;21.5;8.0\r\n20050628143009;21.5;8.0\r\n"));
    }

    void aLogThatCannotBeOpenedEndsTheStart() {
        window_->cbFixedname->setChecked(true);
        // A directory with the log's name makes opening the file fail.
        QVERIFY(QDir(".").mkdir("KX70Data.txt"));

        fixture_->app.Guard([this] { window_->buReadRepeatedlyClick(); });

        // The box may appear only once the event loop runs, so this waits for it instead of
        // comparing at once.
        QTRY_COMPARE(fixture_->boxes.Shown().size(), std::size_t{1});
        QCOMPARE(fixture_->boxes.Shown()[0].text, std::string("File access denied."));
        QCOMPARE(fixture_->boxes.Shown()[0].kind, BoxKind::Error);
        QVERIFY(!window_->Timer1->isActive());
        QVERIFY(!window_->FLogging);
        QVERIFY(window_->IPAddress->isEnabled());
        QCOMPARE(window_->buReadRepeatedly->Caption(), std::string("Read Repeatedly"));
        // The log is opened before the first read, so a failed opening leaves the server
        // untouched, the timer stopped and the fields unlocked.
        QCOMPARE(server_->Connections(), 0);
        QVERIFY(window_->FMemosHidden);  // the panels stay as the first step left them
    }

    void aLogThatCannotBeClosedLeavesTheStopUnfinishedUntilPressedAgain() {
        fixture_->app.Guard([this] { window_->buReadRepeatedlyClick(); });
        // Closes the log's descriptor without the window knowing, so that its own close fails
        // later.
        QVERIFY(kx70::test::CloseDescriptorBehindTheBack("KX70d200506281430.txt"));

        fixture_->app.Guard([this] { window_->buReadRepeatedlyClick(); });

        QTRY_COMPARE(fixture_->boxes.Shown().size(), std::size_t{1});
        QCOMPARE(fixture_->boxes.Shown()[0].text, std::string("I/O error 9."));
        // The log counts as closed even though closing it failed, while timer, locks and caption
        // are still those of a running read. The error leaves the stop after the log and before
        // the rest.
        QVERIFY(!window_->FLogging);
        QVERIFY(window_->Timer1->isActive());
        QVERIFY(!window_->IPAddress->isEnabled());
        QCOMPARE(window_->buReadRepeatedly->Caption(), std::string("Stop Reading Repeatedly"));

        // With FLogging already false there is nothing left to close, so this press goes through
        // to the end and brings no second box.
        fixture_->app.Guard([this] { window_->buReadRepeatedlyClick(); });

        QVERIFY(!window_->Timer1->isActive());
        QVERIFY(window_->IPAddress->isEnabled());
        QCOMPARE(window_->buReadRepeatedly->Caption(), std::string("Read Repeatedly"));
        QCOMPARE(fixture_->boxes.Shown().size(), std::size_t{1});
    }

    void aFailedReadEndsTheTickBeforeThePlotAndTheTimerGoesOn() {
        // This must be set before the start, which takes the first answer. The tick then gets the
        // second, whose temperature x1 cannot be turned into a number.
        server_->Play({HttpAnswer("200 OK", kDocument),
                       HttpAnswer("200 OK", "a\r\nb\r\n<Sensors>\r\n<Name>Bad</Name>\r\n<Temper>x1</Temper>\r\n")});
        fixture_->app.Guard([this] { window_->buReadRepeatedlyClick(); });
        fixture_->app.Guard([this] { window_->Timer1Timer(); });

        QTRY_COMPARE(fixture_->boxes.Shown().size(), std::size_t{1});
        QCOMPARE(fixture_->boxes.Shown()[0].text, std::string("'x1' is not a valid floating point value."));
        // The error leaves the tick before the plot, so only the start's column counts. The timer
        // is not stopped by it, and the next tick would try again.
        QCOMPARE(window_->FChart.FPlotColumn, 1);
        QVERIFY(window_->Timer1->isActive());
        // The failed scan writes no line; the first read's line is there.
        fixture_->app.Guard([this] { window_->buReadRepeatedlyClick(); });
        QCOMPARE(FileBytes("KX70d200506281430.txt"), QByteArray("20050628143005;21.5;8.0\r\n"));
    }

    void aTickWhileAReadWaitsNeitherReadsNorPlots() {
        // The server holds this answer back until Release() is called, which keeps the read
        // waiting long enough for a tick to fall into it.
        server_->Play({ScriptedAnswer{true, "HTTP/1.0 200 OK\r\n\r\n" + kDocument, ScriptedAnswer::Then::Close}});
        int ticksDuringWait = 0;
        // The wrapper keeps the window's own handler and calls it first, so the request goes on as
        // usual.
        window_->HttpCli2->OnCommand = [this, &ticksDuringWait, handler = window_->HttpCli2->OnCommand](
                                           const std::string& line) {
            handler(line);
            // An empty line ends the header of an HTTP request, so from here on the client can
            // only wait for the answer.
            if (!line.empty()) return;
            // The tick is queued, not called here, so that it comes from the event loop while the
            // read waits. Release() follows the tick; without it the held answer would not arrive.
            QTimer::singleShot(0, window_, [this, &ticksDuringWait] {
                fixture_->app.Guard([this] { window_->Timer1Timer(); });
                ++ticksDuringWait;
                server_->Release();
            });
        };

        fixture_->app.Guard([this] { window_->buReadRepeatedlyClick(); });

        QCOMPARE(ticksDuringWait, 1);
        QCOMPARE(server_->Connections(), 1);
        QCOMPARE(window_->FChart.FPlotColumn, 1);
        // The sensor name shows that the waiting read was completed after the tick, not broken off
        // by it.
        QCOMPARE(window_->laSName[0]->Caption(), std::string("Room    "));
    }

    void quitWhileRunningStopsClosesTheLogAndSavesTheFields() {
        // The window must really be on screen, or the check that quitting hides it would prove
        // nothing.
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_));
        fixture_->app.Guard([this] { window_->buReadRepeatedlyClick(); });

        fixture_->app.Guard([this] { window_->buQuitClick(); });

        QVERIFY(!window_->isVisible());
        QVERIFY(!window_->Timer1->isActive());
        QVERIFY(!window_->FLogging);
        QCOMPARE(FileBytes("KX70d200506281430.txt"), QByteArray("20050628143005;21.5;8.0\r\n"));
        // The settings are written when the form is destroyed, not by the quit button's own checks
        // above, so this is called by hand before the file is read.
        fixture_->app.Guard([this] { window_->FormDestroy(); });
        const QByteArray settings = FileBytes("KX70ini.txt");
        QVERIFY2(settings.contains(QByteArray("IPAddress=") + server_->Address().c_str()), settings.constData());
        QVERIFY(settings.contains("Port=80"));
        QVERIFY(fixture_->boxes.Shown().empty());
    }

    void quitWhenTheLogCannotBeClosedStaysUntilASecondQuit() {
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_));
        fixture_->app.Guard([this] { window_->buReadRepeatedlyClick(); });
        QVERIFY(kx70::test::CloseDescriptorBehindTheBack("KX70d200506281430.txt"));

        // Clicks the real button instead of calling the handler inside Guard, so the error takes
        // the way it takes for a user.
        window_->buQuit->click();

        QTRY_COMPARE(fixture_->boxes.Shown().size(), std::size_t{1});
        QCOMPARE(fixture_->boxes.Shown()[0].text, std::string("I/O error 9."));
        // The failed close ends the quit before the window goes and before the timer stops.
        QVERIFY(window_->isVisible());
        QVERIFY(window_->Timer1->isActive());
        QCOMPARE(window_->buReadRepeatedly->Caption(), std::string("Stop Reading Repeatedly"));

        // The log no longer counts as open, so the second quit has nothing to close and completes
        // the stop as well.
        window_->buQuit->click();

        QVERIFY(!window_->isVisible());
        QVERIFY(!window_->Timer1->isActive());
        QCOMPARE(window_->buReadRepeatedly->Caption(), std::string("Read Repeatedly"));
        // Lets any queued box appear before counting, so that a late second error would be seen.
        QCoreApplication::processEvents();
        QCOMPARE(fixture_->boxes.Shown().size(), std::size_t{1});
    }

    // Closing the window directly, without stop or quit, must still close the log with the lines
    // of both the start and the tick, seconds 5 and 8.
    void closingTheWindowWhileLoggingClosesTheLogAndKeepsEveryLine() {
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_));
        fixture_->app.Guard([this] { window_->buReadRepeatedlyClick(); });
        fixture_->clock.now.second = 8;
        fixture_->app.Guard([this] { window_->Timer1Timer(); });

        QVERIFY(window_->close());

        QVERIFY(!window_->FLogging);
        QCOMPARE(FileBytes("KX70d200506281430.txt"),
                 QByteArray("20050628143005;21.5;8.0\r\n20050628143008;21.5;8.0\r\n"));
    }

    void aLogThatCannotBeClosedKeepsTheWindowOpenUntilTheNextTry() {
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_));
        fixture_->app.Guard([this] { window_->buReadRepeatedlyClick(); });
        QVERIFY(kx70::test::CloseDescriptorBehindTheBack("KX70d200506281430.txt"));

        // close() returns false because the window refuses to close after the error.
        QVERIFY(!window_->close());

        QTRY_COMPARE(fixture_->boxes.Shown().size(), std::size_t{1});
        QCOMPARE(fixture_->boxes.Shown()[0].text, std::string("I/O error 9."));
        QVERIFY(window_->isVisible());
        // The system released the file whatever close() said: the log counts as closed.
        QVERIFY(!window_->FLogging);

        // Repeated reading goes on; its reads write to no released descriptor.
        fixture_->clock.now.second = 9;
        fixture_->app.Guard([this] { window_->Timer1Timer(); });
        // The tick still reads, as the second connection shows, although its line can no longer be
        // logged. The box count below shows that it did not try to write.
        QCOMPARE(server_->Connections(), 2);
        QCOMPARE(window_->laTS[0]->Caption(), std::string("21.5 deg"));
        QCoreApplication::processEvents();
        QCOMPARE(fixture_->boxes.Shown().size(), std::size_t{1});

        // As with stop and quit, the second try finds the log already counted as closed and
        // succeeds.
        QVERIFY(window_->close());
        QVERIFY(!window_->isVisible());
    }

private:
    std::unique_ptr<test::WindowFixture> fixture_;
    std::unique_ptr<ScriptedHttpServer> server_;
    // Not owned: it points at the fixture's window and is valid only between init() and cleanup().
    TKX70f1* window_ = nullptr;
};

QTEST_MAIN(TestRepeatedReading)
#include "RepeatedReadingTest.moc"
