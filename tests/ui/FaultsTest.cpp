// Faults met on the whole program path: repeated reading with the data log on, the ticks
// going through the error guard as the timer's do. A unit that misbehaves once: the window
// reports it, the next tick reads again, and the log holds a line for every scan. Then faults
// of the files: a full device under the log, a settings file where nothing may be written,
// the scratch file held by another process, a second instance on the same log, and the
// program killed while it logs.
//
// The test program doubles as the other process of those cases (see main()).
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "fetch/HttpCli.h"
#include "support/FileBytes.h"
#include "support/FloodAnswers.h"
#include "support/LargeDocuments.h"
#include "support/PanelLines.h"
#include "support/RecordingBoxes.h"
#include "support/SampleDocuments.h"
#include "support/ScriptedHttpServer.h"
#include "support/WindowFixture.h"
#include "ui/Controls.h"
#include "ui/TextPanel.h"

using namespace kx70;
using kx70::test::FileBytes;
using namespace std::chrono_literals;
using kx70::test::kRoomCellarDocument;
using kx70::test::LinesOf;
using kx70::test::FloodAnswer;
using kx70::test::HttpAnswer;
using kx70::test::kFloods;
using kx70::test::LargeDocument;
using kx70::test::LargeDocumentNames;
using kx70::test::RefusingPort;
using kx70::test::ScriptedAnswer;
using kx70::test::ScriptedHttpServer;

namespace {

constexpr char kLog[] = "KX70Data.txt";
constexpr char kGoodLine[] = "20050628143006;21.5;8.0\r\n";  // the tick after the fault
constexpr int kWaitMs = 20000;
const std::string kUnauthorizedPage = "<html>who are you</html>\r\n";
const std::string kNulValue("2\0" "1.5", 5);  // in place of the second sensor's "8.0"

// Options that make this program the other process of a test.
constexpr char kHoldLockOption[] = "--hold-lock";            // PATH: lock it until stdin closes
constexpr char kLogUntilKilledOption[] = "--log-until-killed";  // ADDRESS: read and log at full speed

// How long the window's clock (Timer2) stood still at most, from the watch's start on.
class ClockWatch {
public:
    explicit ClockWatch(QTimer* clock) : clock_(clock), interval_(clock->interval()) {
        connection_ = QObject::connect(clock, &QTimer::timeout, [this] { Note(); });
    }
    ~ClockWatch() { QObject::disconnect(connection_); }
    ClockWatch(const ClockWatch&) = delete;
    ClockWatch& operator=(const ClockWatch&) = delete;

    std::chrono::milliseconds LongestStill() {
        Note();
        return std::chrono::duration_cast<std::chrono::milliseconds>(longest_);
    }
    // Ticking: never a second interval missed in a row.
    bool Ticking() { return clock_->isActive() && LongestStill() < 2 * interval_; }

private:
    void Note() {
        const auto now = std::chrono::steady_clock::now();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }

    QTimer* clock_;
    std::chrono::milliseconds interval_;
    QMetaObject::Connection connection_;
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration longest_{};
};

ScriptedAnswer Redirect() { return HttpAnswer("302 Found", "<html>moved</html>", "Location: /temper.xml\r\n"); }

// The answers of a fault, for the connections it takes; the good answer follows.
std::vector<ScriptedAnswer> FaultAnswers(const QString& fault) {
    const std::string upToTheFirstValue = kRoomCellarDocument.substr(0, kRoomCellarDocument.find("<Name>Cellar"));
    const std::string header =
        "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(kRoomCellarDocument.size()) + "\r\n\r\n";
    if (fault == "reset in the body") return {ScriptedAnswer{false, header + upToTheFirstValue, ScriptedAnswer::Then::Reset}};
    if (fault == "silent") return {ScriptedAnswer{false, "", ScriptedAnswer::Then::StayOpen}};
    if (fault == "stalls after the header") return {ScriptedAnswer{false, header, ScriptedAnswer::Then::StayOpen}};
    if (fault == "endless body") return {ScriptedAnswer{false, "HTTP/1.0 200 OK\r\n\r\n", ScriptedAnswer::Then::EndlessBody}};
    if (fault == "redirect loop") return std::vector<ScriptedAnswer>(6, Redirect());
    if (fault == "404") return {HttpAnswer("404 Not Found", "<html>no such page</html>\r\n")};
    if (fault == "401") return {HttpAnswer("401 Unauthorized", kUnauthorizedPage)};
    if (fault == "500") return {HttpAnswer("500 Internal Server Error", "<html>oops</html>\r\n")};
    if (fault == "no status line") return {ScriptedAnswer{false, kRoomCellarDocument, ScriptedAnswer::Then::Close}};
    for (const std::string& name : LargeDocumentNames())
        if (fault.toStdString() == name) return {HttpAnswer("200 OK", LargeDocument(name))};
    for (const std::string_view flood : kFloods)
        if (fault.toStdString() == flood) return {FloodAnswer(flood, kRoomCellarDocument)};
    if (fault == "status line of 9 KiB") return {HttpAnswer("500 " + std::string(9 * 1024, 'x'), "")};
    if (fault == "reason phrase with a lone CR") return {HttpAnswer("500 Oops\rStatusCode = 200 (OK)", "")};
    if (fault == "value holding a NUL") {
        std::string document = kRoomCellarDocument;
        document.replace(document.find("8.0"), 3, kNulValue);
        return {HttpAnswer("200 OK", document)};
    }
    return {};  // "refused": no unit listens yet
}

QStringList FailureLines(const QString& status, const QString& reason) {
    return {"POST Failed !", "StatusCode   = " + status, "ReasonPhrase = " + reason,
            "StatusCode = " + status + " (" + reason + ")"};
}

// ---- the other process ----

// Takes an exclusive lock on path, says "held", keeps it until its input ends.
int HoldLock(const char* path) {
    const int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) return 1;
    std::printf("held\n");
    std::fflush(stdout);
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
}

// Runs the window offscreen in the current folder, reading address repeatedly as fast as it
// goes with the fixed-name log on, and says "logged N" once N reads have been scanned and
// logged, after every tick, until it is killed. A box ends it.
int LogUntilKilled(const char* address) {
    test::RecordingBoxes boxes;
    KX70Application application(boxes, "kx70");
    WindowSeams seams;
    seams.commandLineParams = 1;
    TKX70f1 window(application, seams);
    application.Guard([&] { window.FormCreate(); });
    window.IPAddress->setText(QString::fromUtf8(address));
    window.EnableReadButtons(true);
    window.cbSaveTofile->setChecked(true);
    window.cbFixedname->setChecked(true);
    window.Timer1->setInterval(0);
    long reads = 0;
    window.HttpCli2->OnRequestDone = [&reads, done = window.HttpCli2->OnRequestDone] {
        done();
        ++reads;
    };
    long reported = 0;
    // Runs after the window's own handler: the tick's read, scan and log line are done.
    QObject::connect(window.Timer1, &QTimer::timeout, &window, [&] {
        if (!boxes.Shown().empty()) QCoreApplication::exit(1);
        if (window.HttpCli2->Busy() || reads == reported) return;
        reported = reads;
        std::printf("logged %ld\n", reported);
        std::fflush(stdout);
    });
    // Should the test die first, this process does not stay behind.
    QTimer::singleShot(60s, qApp, &QCoreApplication::quit);
    application.Guard([&] { window.buReadRepeatedlyClick(); });
    QApplication::exec();
    return 2;  // only killing is expected to end it
}

// This test program, started again in the given role.
class OtherProcess {
public:
    OtherProcess(const QString& folder, const QStringList& arguments) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        process_.setProcessEnvironment(environment);
        process_.setWorkingDirectory(folder);
        process_.start(QCoreApplication::applicationFilePath(), arguments);
    }
    ~OtherProcess() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(kWaitMs);
        }
    }
    OtherProcess(const OtherProcess&) = delete;
    OtherProcess& operator=(const OtherProcess&) = delete;

    // The next line it writes, without its line end; empty when none comes in time.
    QByteArray NextLine() {
        while (!process_.canReadLine())
            if (!process_.waitForReadyRead(kWaitMs)) return {};
        return process_.readLine().trimmed();
    }

    QProcess& Process() { return process_; }

private:
    QProcess process_;
};

}  // namespace

class TestFaults : public QObject {
    Q_OBJECT

private slots:
    void init() {
        fixture_ = std::make_unique<test::WindowFixture>(test::WindowOptions{{}, 1, "kx70"});
        window_ = &fixture_->Window();
        fixture_->app.Guard([this] { window_->FormCreate(); });
        window_->EnableReadButtons(true);  // a test address carries its port, which the check refuses
        window_->cbSaveTofile->setChecked(true);
        window_->cbFixedname->setChecked(true);
        // Ticks come when a test asks for them.
        window_->rb10min->click();
        // A silent unit ends the read sooner than in use.
        window_->HttpCli2->RequestTimeout = 2s;
    }

    void cleanup() {
        window_ = nullptr;
        fixture_.reset();
        server_.reset();
    }

    // ---- a unit that misbehaves once ----

    void aFaultyTickIsReportedAndTheNextTickReads_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("info");        // InfoLabel after the faulty tick
        QTest::addColumn<QStringList>("ending");  // the last lines of the message panel then
        QTest::addColumn<QString>("box");         // the error box, if any
        QTest::addColumn<QByteArray>("logged");   // the faulty tick's log line, if any

        const QByteArray stampOnly = "20050628143005\r\n";
        const QString refused = "Connection refused (Error #111)";
        QTest::newRow("unit refuses") << "refused" << "Failed : 404 " + refused << FailureLines("404", refused) << ""
                                      << stampOnly;
        const QString reset = "Connection reset by peer (Error #104)";
        QTest::newRow("reset in the body") << "reset in the body" << "Failed : 404 " + reset
                                           << FailureLines("404", reset) << ""
                                           << QByteArray("20050628143005;21.5\r\n");  // what came before the reset
        QTest::newRow("accepts and stays silent") << "silent" << "Failed : 404 Request timed out"
                                                  << FailureLines("404", "Request timed out") << "" << stampOnly;
        QTest::newRow("stalls after the header") << "stalls after the header" << "Failed : 404 Request timed out"
                                                 << FailureLines("404", "Request timed out") << "" << stampOnly;
        QTest::newRow("endless body") << "endless body" << "Received " + QString::number(kPanelCapacity + 1) + " bytes"
                                      << QStringList("StatusCode = 200 (OK)") << "Text exceeds memo capacity."
                                      << QByteArray();
        QTest::newRow("redirect loop") << "redirect loop" << "Failed : 404 Too many redirections"
                                       << FailureLines("404", "Too many redirections") << "" << stampOnly;
        QTest::newRow("404 with a body") << "404" << "Failed : 404 Not Found" << FailureLines("404", "Not Found") << ""
                                         << stampOnly;
        QTest::newRow("401 with a body") << "401" << "Received " + QString::number(kUnauthorizedPage.size()) + " bytes" << QStringList("StatusCode = 401 (Unauthorized)")
                                         << "" << stampOnly;
        QTest::newRow("500 with a body") << "500" << "Failed : 500 Internal Server Error"
                                         << FailureLines("500", "Internal Server Error") << "" << stampOnly;
        QTest::newRow("no status line (HTTP/0.9)") << "no status line" << "Received 0 bytes"
                                                   << QStringList("StatusCode = 0 ()") << "" << stampOnly;
        const QString received = "Received " + QString::number(kRoomCellarDocument.size()) + " bytes";
        QTest::newRow("10,000 header lines") << "10000-lines" << received << QStringList("StatusCode = 200 (OK)")
                                             << "" << QByteArray("20050628143005;21.5;8.0\r\n");
        const QString tooLarge = "Header section too large";
        QTest::newRow("endless header lines") << "endless-lines" << "Failed : 404 " + tooLarge
                                              << FailureLines("404", tooLarge) << "" << stampOnly;
        QTest::newRow("endless 100 Continue") << "endless-continue" << "Failed : 404 " + tooLarge
                                              << FailureLines("404", tooLarge) << "" << stampOnly;
        // Documents that once held the window up for seconds: past the capacity they are
        // refused, and the dearest shapes within it are shown at once.
        const QString overCapacity = "Received " + QString::number(kPanelCapacity + 1) + " bytes";
        const QString atCapacity = "Received " + QString::number(kPanelCapacity) + " bytes";
        const QStringList statusOk("StatusCode = 200 (OK)");
        const QByteArray valuesLogged = "20050628143005;21.5;8.0\r\n";
        for (const char* name : {"body of 16 MiB", "1,000,000 short lines then the document", "sensor name of 1 MB"})
            QTest::newRow(name) << name << overCapacity << statusOk << "Text exceeds memo capacity." << QByteArray();
        QTest::newRow("empty lines to the capacity") << "empty lines to the capacity" << atCapacity << statusOk << ""
                                                     << stampOnly;
        QTest::newRow("compressed bytes to the capacity") << "compressed bytes to the capacity" << atCapacity
                                                          << statusOk << "" << stampOnly;
        for (const char* name : {"document then a line to the capacity", "sensor name to the capacity"})
            QTest::newRow(name) << name << atCapacity << statusOk << "" << valuesLogged;
        const QString lineTooLarge = "Header line too large";
        QTest::newRow("a header line of 100 MB") << "giant-line" << "Failed : 404 " + lineTooLarge
                                                 << FailureLines("404", lineTooLarge) << "" << stampOnly;
        QTest::newRow("status line of 9 KiB") << "status line of 9 KiB" << "Failed : 404 " + lineTooLarge
                                              << FailureLines("404", lineTooLarge) << "" << stampOnly;
        // The break is shown, not followed: no forged line appears in the panel.
        const QString forged = QString::fromUtf8("Oops\u240DStatusCode = 200 (OK)");
        QTest::newRow("reason phrase with a lone CR") << "reason phrase with a lone CR" << "Failed : 500 " + forged
                                                      << FailureLines("500", forged) << "" << stampOnly;
        // The whole message reaches the box; a scan that fails logs nothing.
        const QString receivedWithNul = "Received " + QString::number(kRoomCellarDocument.size() - 3 + kNulValue.size()) + " bytes";
        QTest::newRow("value holding a NUL") << "value holding a NUL" << receivedWithNul << QStringList("StatusCode = 200 (OK)")
                                             << QString("'2") + QChar(0) + "1.5' is not a valid floating point value."
                                             << QByteArray();
    }

    void aFaultyTickIsReportedAndTheNextTickReads() {
        QFETCH(QString, fault);
        QFETCH(QString, info);
        QFETCH(QStringList, ending);
        QFETCH(QString, box);
        QFETCH(QByteArray, logged);
        auto refusing = std::make_unique<RefusingPort>();
        std::vector<ScriptedAnswer> answers = FaultAnswers(fault);
        answers.push_back(HttpAnswer("200 OK", kRoomCellarDocument));
        if (fault == "refused") {
            window_->IPAddress->setText("127.0.0.1:" + QString::number(refusing->Port()));
        } else {
            StartUnit(answers);
        }

        // The first tick comes with the start.
        ClockWatch clock(window_->Timer2);
        fixture_->app.Guard([this] { window_->buReadRepeatedlyClick(); });
        QVERIFY2(clock.Ticking(), qPrintable(QString("the clock stood still for %1 ms during the read")
                                                 .arg(clock.LongestStill().count())));
        const std::string infoAfterFault = window_->InfoLabel->Caption();
        const QStringList linesAfterFault = LinesOf(*window_->DisplayMemo);
        QCoreApplication::processEvents();  // a box waiting is shown now

        QCOMPARE(QString::fromStdString(infoAfterFault), info);
        QCOMPARE(linesAfterFault.mid(linesAfterFault.size() - ending.size()), ending);
        QCOMPARE(Boxes(), box.isEmpty() ? QStringList() : QStringList(box));
        QVERIFY(window_->Timer1->isActive());
        if (fault == "refused") {
            // The unit comes up where nothing listened.
            const std::uint16_t port = refusing->Port();
            refusing.reset();
            server_ = std::make_unique<ScriptedHttpServer>(port);
            server_->Play(answers);
        }

        fixture_->clock.now.second = 6;
        fixture_->app.Guard([this] { window_->Timer1Timer(); });
        QCoreApplication::processEvents();

        QCOMPARE(window_->InfoLabel->Caption(), "Received " + std::to_string(kRoomCellarDocument.size()) + " bytes");
        QCOMPARE(window_->laTS[1]->Caption(), std::string("8.0 deg"));
        QCOMPARE(Boxes().size(), qsizetype{box.isEmpty() ? 0 : 1});
        // A tick that failed draws no column; the other ticks do.
        QCOMPARE(window_->FChart.FPlotColumn, box.isEmpty() ? 2 : 1);
        fixture_->app.Guard([this] { window_->buReadRepeatedlyClick(); });
        QVERIFY(!window_->FLogging);
        QCOMPARE(FileBytes(kLog), logged + kGoodLine);
    }

    // ---- faults of the files ----

    void aLogOnAFullDeviceReportsEveryLineItCannotKeep() {
        StartUnit({HttpAnswer("200 OK", kRoomCellarDocument)});
        QCOMPARE(::symlink("/dev/full", kLog), 0);

        fixture_->app.Guard([this] { window_->buReadRepeatedlyClick(); });
        QTRY_COMPARE(Boxes().size(), qsizetype{1});
        fixture_->clock.now.second = 6;
        fixture_->app.Guard([this] { window_->Timer1Timer(); });
        QTRY_COMPARE(Boxes().size(), qsizetype{2});

        QCOMPARE(Boxes(), QStringList({"I/O error 28.", "I/O error 28."}));
        QVERIFY(window_->Timer1->isActive());
        QVERIFY(window_->FLogging);
        QCOMPARE(server_->Connections(), 2);
        QCOMPARE(window_->laTS[0]->Caption(), std::string("21.5 deg"));  // the scan ran before the write
        fixture_->app.Guard([this] { window_->buReadRepeatedlyClick(); });
        QVERIFY(!window_->FLogging);
        QVERIFY(!window_->Timer1->isActive());
        ExpectALaterReadWorks();
        QCOMPARE(Boxes().size(), qsizetype{2});
    }

    void settingsWhereNothingMayBeWrittenFailAfterTheLogIsComplete() {
        StartUnit({HttpAnswer("200 OK", kRoomCellarDocument)});
        // Nothing can be created in /sys, not even by the superuser.
        QCOMPARE(::symlink("/sys/KX70ini.txt", "KX70ini.txt"), 0);
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_));
        fixture_->app.Guard([this] { window_->buReadRepeatedlyClick(); });
        fixture_->clock.now.second = 6;
        fixture_->app.Guard([this] { window_->Timer1Timer(); });

        fixture_->app.Guard([this] { window_->buQuitClick(); });
        fixture_->app.Guard([this] { window_->FormDestroy(); });
        fixture_->app.ShowPendingErrors();

        QCOMPARE(Boxes(), QStringList("Unable to write to ./KX70ini.txt."));
        QVERIFY(!QFile::exists("/sys/KX70ini.txt"));
        QCOMPARE(FileBytes(kLog), QByteArray("20050628143005;21.5;8.0\r\n") + kGoodLine);
    }

    void aScratchFileHeldByAnotherProcessFailsOnlyThoseTicks() {
        StartUnit({HttpAnswer("200 OK", kRoomCellarDocument)});
        fixture_->app.Guard([this] { window_->buReadRepeatedlyClick(); });
        auto holder = std::make_unique<OtherProcess>(fixture_->Folder(), QStringList{kHoldLockOption, "temper.xml"});
        QCOMPARE(holder->NextLine(), QByteArray("held"));

        fixture_->clock.now.second = 6;
        fixture_->app.Guard([this] { window_->Timer1Timer(); });
        QTRY_COMPARE(Boxes(), QStringList("Cannot create file ./temper.xml."));
        QCOMPARE(server_->Connections(), 1);  // the read ended before it asked the unit
        holder->Process().closeWriteChannel();
        QVERIFY(holder->Process().waitForFinished(kWaitMs));
        fixture_->clock.now.second = 7;
        fixture_->app.Guard([this] { window_->Timer1Timer(); });
        fixture_->app.Guard([this] { window_->buReadRepeatedlyClick(); });

        QCOMPARE(Boxes().size(), qsizetype{1});
        QCOMPARE(window_->FChart.FPlotColumn, 2);
        QCOMPARE(FileBytes(kLog), QByteArray("20050628143005;21.5;8.0\r\n20050628143007;21.5;8.0\r\n"));
    }

    void aSecondInstanceCannotTakeTheLogAndBothGoOn() {
        StartUnit({HttpAnswer("200 OK", kRoomCellarDocument)});
        fixture_->app.Guard([this] { window_->buReadRepeatedlyClick(); });
        WindowSeams seams;
        seams.clock = &fixture_->clock;
        seams.commandLineParams = 1;
        TKX70f1 second(fixture_->app, seams);
        fixture_->app.Guard([&] { second.FormCreate(); });
        second.IPAddress->setText(window_->IPAddress->text());
        second.EnableReadButtons(true);
        second.cbSaveTofile->setChecked(true);
        second.cbFixedname->setChecked(true);

        fixture_->app.Guard([&] { second.buReadRepeatedlyClick(); });
        QTRY_COMPARE(Boxes(), QStringList("I/O error " + QString::number(EWOULDBLOCK) + "."));
        QVERIFY(!second.Timer1->isActive());
        QVERIFY(!second.FLogging);
        fixture_->app.Guard([&] { second.buReadTturesClick(); });
        QCOMPARE(second.laTS[0]->Caption(), std::string("21.5 deg"));
        fixture_->clock.now.second = 6;
        fixture_->app.Guard([this] { window_->Timer1Timer(); });
        fixture_->app.Guard([this] { window_->buReadRepeatedlyClick(); });

        QCOMPARE(Boxes().size(), qsizetype{1});
        QCOMPARE(server_->Connections(), 3);
        QCOMPARE(FileBytes(kLog), QByteArray("20050628143005;21.5;8.0\r\n") + kGoodLine);
    }

    void everyLineLoggedBeforeAKillIsInTheFile() {
        StartUnit({HttpAnswer("200 OK", kRoomCellarDocument)});
        const QString folder = fixture_->Folder() + "/other";
        QVERIFY(QDir().mkdir(folder));
        OtherProcess logger(folder, {kLogUntilKilledOption, QString::fromStdString(server_->Address())});
        QByteArray report;
        for (int i = 0; i < 25; ++i) {
            report = logger.NextLine();
            QVERIFY2(report.startsWith("logged "), report.constData());
        }

        logger.Process().kill();  // SIGKILL
        QVERIFY(logger.Process().waitForFinished(kWaitMs));

        const qsizetype loggedLines = report.mid(7).toLongLong();
        const QList<QByteArray> lines = FileBytes(folder + "/" + kLog).split('\n');
        QCOMPARE(lines.last(), QByteArray());  // the file ends with a whole line
        QVERIFY2(lines.size() - 1 >= loggedLines,
                 qPrintable(QString("%1 lines, %2 logged").arg(lines.size() - 1).arg(loggedLines)));
        const QRegularExpression line("^\\d{14};21\\.5;8\\.0$");
        for (qsizetype i = 0; i + 1 < lines.size(); ++i)
            QVERIFY2(lines[i].endsWith('\r') && line.match(QString::fromLatin1(lines[i].chopped(1))).hasMatch(),
                     lines[i].constData());
    }

private:
    void StartUnit(std::vector<ScriptedAnswer> answers) {
        server_ = std::make_unique<ScriptedHttpServer>();
        server_->Play(std::move(answers));
        window_->IPAddress->setText(QString::fromStdString(server_->Address()));
    }

    QStringList Boxes() const {
        QStringList texts;
        for (const test::ShownBox& box : fixture_->boxes.Shown()) {
            if (box.kind == BoxKind::Error) texts << QString::fromStdString(box.text);
        }
        return texts;
    }

    void ExpectALaterReadWorks() {
        fixture_->clock.now.second = 30;
        fixture_->app.Guard([this] { window_->buReadTturesClick(); });
        QCOMPARE(window_->InfoLabel->Caption(), "Received " + std::to_string(kRoomCellarDocument.size()) + " bytes");
        QCOMPARE(window_->laTS[1]->Caption(), std::string("8.0 deg"));
    }

    std::unique_ptr<test::WindowFixture> fixture_;
    TKX70f1* window_ = nullptr;
    std::unique_ptr<ScriptedHttpServer> server_;
};

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == kHoldLockOption) return HoldLock(argv[2]);
    QApplication application(argc, argv);
    if (argc == 3 && std::string_view(argv[1]) == kLogUntilKilledOption) return LogUntilKilled(argv[2]);
    application.setAttribute(Qt::AA_Use96Dpi, true);
    TestFaults test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "FaultsTest.moc"
