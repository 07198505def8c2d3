// Start-up, the banner and titles, the clock, both help buttons, shut-down.
#include <QLineEdit>
#include <QRadioButton>
#include <QTextBrowser>
#include <QTimer>
#include <QtTest>
#include <memory>
#include <string>

#include "fetch/HttpCli.h"
#include "support/PanelLines.h"
#include "support/WindowFixture.h"
#include "ui/Controls.h"
#include "ui/HelpWindow.h"
#include "ui/TextPanel.h"

using namespace kx70;
using kx70::test::LinesOf;

namespace {

// Compared as a whole with the box text, so spelling, line breaks and the four closing carriage
// returns all count. The lines are separated by a bare CR, not CR LF.
const std::string kNotice =
    "Welcome. The program isn't perfect\r"
    "yet, but it's getting there. It works okay for\r"
    "doezens of readings, and then has trouble writing a\r"
    "scratchpad file. If you don't use the \"fastest\"\r"
    "read frequency, you may not see the problem. If you start the\r"
    "program with a command line parameter, and this\r"
    "message will be suppressed.\r\r\r\r";

}  // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for its
// namesake. Every test builds its own fixture, so none relies on what another left behind and they
// can run in any order or alone.
class TestStartup : public QObject {
    Q_OBJECT

private:
    // Builds a window and runs its FormCreate through the application's Guard, without showing it.
    // Tests that don't care about the notice pass 1 for commandLineParams, so the list of shown
    // boxes starts empty. The fixture lives on the heap and the caller owns it: references to its
    // window hold only while the returned pointer is kept.
    std::unique_ptr<test::WindowFixture> Start(int commandLineParams, LocaleSettings locale = {}) {
        auto fixture = std::make_unique<test::WindowFixture>(test::WindowOptions{locale, commandLineParams, "kx70"});
        TKX70f1& window = fixture->Window();
        fixture->app.Guard([&window] { window.FormCreate(); });
        return fixture;
    }

private slots:
    void theNoticeComesOnlyWithoutParameters_data() {
        QTest::addColumn<int>("params");
        QTest::addColumn<bool>("noticeShown");
        QTest::newRow("none") << 0 << true;
        QTest::newRow("one") << 1 << false;
    }

    void theNoticeComesOnlyWithoutParameters() {
        QFETCH(int, params);
        QFETCH(bool, noticeShown);
        auto fixture = Start(params);

        // The count is checked first because a failed QCOMPARE leaves the test function, so
        // element 0 is never read from an empty list.
        if (noticeShown) {
            QCOMPARE(fixture->boxes.Shown().size(), std::size_t{1});
            QCOMPARE(fixture->boxes.Shown()[0].caption, std::string("kx70"));
            QCOMPARE(fixture->boxes.Shown()[0].text, kNotice);
            QCOMPARE(fixture->boxes.Shown()[0].kind, BoxKind::Notice);
        } else {
            QVERIFY(fixture->boxes.Shown().empty());
        }
    }

    void creationPreparesTimerPanelsSettingsAndButtons() {
        auto fixture = Start(1);
        TKX70f1& window = fixture->Window();

        // The interval is set at creation although the timer isn't running yet. The help test
        // below turns this start-up value into the 0.9 seconds it looks for.
        QCOMPARE(window.Timer1->interval(), 900);
        QVERIFY(!window.Timer1->isActive());
        // The clock's timer, unlike the reading timer, already runs after FormCreate.
        QVERIFY(window.Timer2->isActive());
        QCOMPARE(fixture->app.HelpFile(), std::string("KX70help.hlp"));
        QCOMPARE(window.buShowHideMemos->Caption(), std::string("Hide Memos"));
        QVERIFY(!window.FMemosHidden);
        // isHidden rather than isVisible: the window hasn't been shown, so isVisible would be
        // false for every child whatever its own state.
        QVERIFY(!window.DisplayMemo->isHidden());
        QCOMPARE(window.DisplayMemo->width(), 0);  // widths come with the first line
        QCOMPARE(window.FDisplayMemoWidth, 369);
        QCOMPARE(window.FDocumentMemoWidth, 369);
        QCOMPARE(window.IPAddress->text(), QString("Set to Nerovan's"));
        QCOMPARE(window.IPPort->text(), QString("80"));
        // With the default address text in place neither way of reading can be started. The next
        // test shows the same buttons enabled by an address from the settings file.
        QVERIFY(!window.buReadTtures->isEnabled());
        QVERIFY(!window.buReadRepeatedly->isEnabled());
        QCOMPARE(window.FChart.FGraphWidth, 389);
        // The label keeps its zeros until Timer2 first ticks. No event loop has run here, so the
        // text is predictable.
        QCOMPARE(window.laTOD->Caption(), std::string("00:00:00"));
    }

    void atStartUpTheAddressAloneDecidesTheButtons() {
        test::WindowFixture fixture({{}, 1, "kx70"});
        // The settings file has to exist before FormCreate reads it, which is why this test
        // doesn't use Start.
        fixture.WriteFile("KX70ini.txt", "[Settings]\r\nIPAddress=10.0.0.5\r\nPort=eighty\r\n");
        TKX70f1& window = fixture.Window();
        fixture.app.Guard([&window] { window.FormCreate(); });

        // The port is kept as text even though it isn't a number, and it doesn't hold back the
        // buttons.
        QCOMPARE(window.IPPort->text(), QString("eighty"));
        QVERIFY(window.buReadTtures->isEnabled());
        QVERIFY(window.buReadRepeatedly->isEnabled());
    }

    void theFirstShowingWritesTheBannerAndTitlesOnce() {
        auto fixture = Start(1);
        TKX70f1& window = fixture->Window();
        window.show();
        // The banner is written on showing, not on creation, so the test waits until the window is
        // really on screen before it reads the lines.
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        const QStringList banner = LinesOf(*window.DisplayMemo);
        QCOMPARE(banner.size(), 7);
        QCOMPARE(banner[0], QString("KX70, The KX70 developers"));
        QCOMPARE(banner[1], QString("KX70, the KX70 project (no web address yet), 28 June 2005"));
        QCOMPARE(banner[2], QString("Using:"));
        QCOMPARE(banner[3], QString::fromStdString("   " + THttpCli::SocketBanner()));
        QCOMPARE(banner[4], QString::fromStdString("   " + THttpCli::ClientBanner()));
        QCOMPARE(banner[5], QString("    Winsock:"));
        // Only the form of the version is checked, as its numbers depend on the system.
        QVERIFY(QRegularExpression(R"(^        Version \d+\.\d+$)").match(banner[6]).hasMatch());
        // The expected line above adds just three spaces, so four at the front mean that
        // SocketBanner itself begins with a space. It must also end with one.
        QVERIFY(banner[3].startsWith("    ") && banner[3].endsWith(" "));
        QCOMPARE(window.windowTitle(),
                 QString("QuelloryLogger, KX70, the KX70 project (no web address yet), 28 June 2005"));
        QCOMPARE(fixture->app.Title(), std::string("KX70"));
        // Both memos had to wait for their first line to get a width: DisplayMemo was still 0 wide
        // after creation.
        QCOMPARE(window.DisplayMemo->width(), 369);
        QCOMPARE(window.DocumentMemo->width(), 369);

        // This line marks the end of the first showing. If the second showing wrote the banner
        // again, or cleared the memo, the whole-list comparison below would fail.
        window.AddDisplayLine("later");
        window.hide();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(LinesOf(*window.DisplayMemo), banner + QStringList("later"));
    }

    void theClockShowsTheLocalesLongTime_data() {
        QTest::addColumn<bool>("twelveHour");
        QTest::addColumn<bool>("leadingZero");
        QTest::addColumn<int>("hour");
        QTest::addColumn<QString>("shown");
        // The rows cover both flags and the hours where they matter: 7 needs its leading zero in
        // 24-hour form, 14 becomes 2 PM, and hour 0 becomes 12 AM rather than 0.
        QTest::newRow("24-hour") << false << true << 14 << "14:05:09";
        QTest::newRow("24-hour, morning") << false << true << 7 << "07:05:09";
        QTest::newRow("12-hour") << true << false << 14 << "2:05:09 PM";
        QTest::newRow("12-hour, midnight") << true << false << 0 << "12:05:09 AM";
    }

    void theClockShowsTheLocalesLongTime() {
        QFETCH(bool, twelveHour);
        QFETCH(bool, leadingZero);
        QFETCH(int, hour);
        QFETCH(QString, shown);
        LocaleSettings locale;
        locale.twelveHourClock = twelveHour;
        locale.hourLeadingZero = leadingZero;
        auto fixture = Start(1, locale);
        // Set after FormCreate, so the label can get this time only from a later tick.
        fixture->clock.now = {2005, 6, 28, hour, 5, 9};

        QSignalSpy ticks(fixture->Window().Timer2, &QTimer::timeout);
        // Returns as soon as one tick arrives, and gives false if 3 seconds pass without one. The
        // label is read only after that.
        QVERIFY(ticks.wait(3000));

        QCOMPARE(QString::fromStdString(fixture->Window().laTOD->Caption()), shown);
    }

    void saveToFileHelpShowsItsLines() {
        auto fixture = Start(1);
        // The window is never shown in this test, and showing is what sets the title to KX70.
        // Without this line the box would not get the caption expected below.
        fixture->app.SetTitle("KX70");
        fixture->Window().buSTFHelp->click();

        QCOMPARE(fixture->boxes.Shown().size(), std::size_t{1});
        const test::ShownBox& box = fixture->boxes.Shown()[0];
        QCOMPARE(box.caption, std::string("KX70"));
        QCOMPARE(box.kind, BoxKind::Notice);
        const QStringList expected = {
            "This is a demo program. As such some",
            "shortcuts have been taken. One is",
            "the fact that only data captured during",
            "\"Read Repeatedly\" is written to the program's",
            "datafile. Another is that you get no choice of",
            "datafile name. It will be KX70<date/time>.txt",
            "and it will be in the same directory as the .exe file.",
            "",
            "If you tick \"Fixed filename\" the file will be saved",
            "as KX70Data.txt, and any old file of that name will be",
            "overwritten.",
            "",
            "If you start \"Read Repeatedly\" twice within the same minute,",
            "the first file of data will be overwritten.",
            "",
            "You may or MAY NOT get away with running two or more instances",
            " of the program at the same time... but you will have trouble",
            "if you try to save data from both the the same file!",
        };
        // Splitting at CR also checks the ends: a trailing CR in the text would add an empty last
        // entry and fail the comparison.
        QCOMPARE(QString::fromStdString(box.text).split('\r'), expected);
    }

    void theCreditLineNamesTheAuthorsTheYearAndTheAddress() {
        auto fixture = Start(1);
        const std::string credit = fixture->Window().laCredits2txt->Caption();
        QCOMPARE(credit, std::string("The KX70 developers, 2026, the KX70 project (no web address yet)"));
        // These words must stay out of the credit even if the exact text above is changed. A
        // failure prints the word that was found.
        for (const char* allusion : {"original", "Windows", "after the", "2005"})
            QVERIFY2(credit.find(allusion) == std::string::npos, allusion);
    }

    void helpGivesTheFastestRateOfTheFirstRunAndOfLaterOnes() {
        auto fixture = Start(1);
        TKX70f1& window = fixture->Window();
        window.buHelp->click();
        const auto helpWindows = window.findChildren<HelpWindow*>();
        QCOMPARE(helpWindows.size(), 1);
        // simplified() turns every run of white space into one space, so line breaks in the page
        // can't split a phrase searched for below.
        const QString help = helpWindows[0]->toPlainText().simplified();

        // Read before any rate button is clicked, while the timer still has its start-up interval.
        // Dividing by 1000.0 keeps the fraction: 900 ms gives "0.9".
        const QString firstRun = QString::number(window.Timer1->interval() / 1000.0) + " seconds after start-up";
        QVERIFY2(help.contains("Fastest reads every " + firstRun), qPrintable(help));
        // Another rate is chosen first, so that clicking Fastest is a real change of rate and the
        // interval read next is that of a later run. The help text is compared with the timer
        // itself, so changing one without the other fails.
        window.rb20Sec->click();
        window.rbFastest->click();
        const QString later = QString::number(window.Timer1->interval() / 1000) + " seconds";
        QVERIFY2(help.contains("it reads every " + later), qPrintable(help));
        QVERIFY2(!help.contains("Fastest (2 seconds)"), qPrintable(help));
    }

    void helpShowsTheProgramsOwnPage() {
        auto fixture = Start(1);
        TKX70f1& window = fixture->Window();
        // The second click must reuse the first window: the search below finds exactly one among
        // the main window's children.
        window.buHelp->click();
        window.buHelp->click();

        const auto helpWindows = window.findChildren<HelpWindow*>();
        QCOMPARE(helpWindows.size(), 1);
        QVERIFY(helpWindows[0]->isVisible());
        // The help is a child of the main window, which owns it, yet still a top-level window of
        // its own.
        QVERIFY(helpWindows[0]->isWindow());
        QVERIFY(helpWindows[0]->toPlainText().contains("Read Repeatedly"));
        // With this attribute off, an open help window doesn't keep the application running once
        // the main window is closed.
        QVERIFY(!helpWindows[0]->testAttribute(Qt::WA_QuitOnClose));
    }

    void destructionSavesTheFields() {
        auto fixture = Start(1);
        TKX70f1& window = fixture->Window();
        window.IPAddress->setText("10.1.2.3");
        window.IPPort->setText("8080");
        // Called directly, so the file can be inspected while the fixture still exists.
        fixture->app.Guard([&window] { window.FormDestroy(); });

        // A relative name, so this reads from the current directory, where the window must have
        // written.
        QFile file("KX70ini.txt");
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray settings = file.readAll();
        QVERIFY(settings.contains("IPAddress=10.1.2.3"));
        QVERIFY(settings.contains("Port=8080"));
        // The test never touches this setting, so its presence shows that more than the edited
        // fields is saved.
        QVERIFY(settings.contains("DifferenceToTurnOn=5"));
    }
};

// Supplies main with a QApplication. The moc file has to be included after it because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_MAIN(TestStartup)
#include "StartupTest.moc"
