// One read of the unit through the window, against a scripted unit on 127.0.0.1: what
// InfoLabel and the two panels show for each outcome, the event loop while the read waits,
// one read at a time, closing during a wait, and errors passing out of the read.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTimer>
#include <QtTest>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <unistd.h>

#include "core/TextLines.h"
#include "fetch/HttpCli.h"
#include "support/FileBytes.h"
#include "support/PanelLines.h"
#include "support/SampleDocuments.h"
#include "support/ScriptedHttpServer.h"
#include "support/WindowFixture.h"
#include "ui/Controls.h"
#include "ui/TextPanel.h"

using namespace kx70;
using kx70::test::FileText;
using kx70::test::LinesOf;
using kx70::test::HttpAnswer;
using kx70::test::RefusingPort;
using kx70::test::ScriptedAnswer;
using kx70::test::ScriptedHttpServer;

namespace {

const std::string& kDocument = kx70::test::kRoomCellarDocument;

// What one request leaves in DisplayMemo. The final "cmd> " comes from the empty line that ends
// the request headers; host may still be the placeholder "%1".
QStringList CommandLines(const QString& host, const QString& target = "/temper.xml") {
    return {"cmd> GET " + target + " HTTP/1.0", "cmd> Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*",
            "cmd> User-Agent: Mozilla/4.0 (compatible; ICS)", "cmd> Host: " + host, "cmd> "};
}

// These lines stand between the request's commands, if it got that far, and the closing
// "StatusCode = ..." line.
QStringList FailureLines(int status, const QString& reason) {
    return {"POST Failed !", "StatusCode   = " + QString::number(status), "ReasonPhrase = " + reason};
}

// Takes its own copy of the answer and holds it back until the test calls Release().
ScriptedAnswer Slow(ScriptedAnswer answer) {
    answer.waitForRelease = true;
    return answer;
}

}  // namespace

class TestDeviceRead : public QObject {
    Q_OBJECT

private slots:
    // The fixture comes first because it changes the current directory: "./temper.xml" in the
    // tests means the file in its temporary folder. Each test and each data row gets a new window
    // and a new server port.
    void init() {
        fixture_ = std::make_unique<test::WindowFixture>();
        window_ = &fixture_->Window();
        server_ = std::make_unique<ScriptedHttpServer>();
    }

    void cleanup() {
        // Stops and joins the server's thread before the window goes.
        server_.reset();
        window_ = nullptr;
        fixture_.reset();
    }

    // QtTest fills this table before init() has made a server, so the unit's address is not known
    // yet and stays a "%1" for the test to replace.
    void readShowsTheOutcome_data() {
        QTest::addColumn<QString>("address");  // %1 is the scripted unit's address
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("info");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("firstSensor");

        const QByteArray document = QByteArray::fromStdString(kDocument);
        const QString received = QString("Received %1 bytes").arg(document.size());
        QTest::newRow("200") << "%1" << "200" << received
                             << (QStringList("Not using proxy") + CommandLines("%1") + QStringList("StatusCode = 200 (OK)"))
                             << document << "Room    ";
        // The body of an error answer is still stored and displayed. The scan runs over it too,
        // finds no sensor and leaves the first name empty.
        QTest::newRow("404") << "%1" << "404" << "Failed : 404 Not Found"
                             << (QStringList("Not using proxy") + CommandLines("%1") + FailureLines(404, "Not Found") +
                                 QStringList("StatusCode = 404 (Not Found)"))
                             << QByteArray("<html>\r\nno such page\r\n</html>\r\n") << "";
        // Unlike 404, a 401 adds no failure lines and the label reports a byte count, here 0 for
        // the empty body.
        QTest::newRow("401") << "%1" << "401" << "Received 0 bytes"
                             << (QStringList("Not using proxy") + CommandLines("%1") +
                                 QStringList("StatusCode = 401 (Unauthorized)"))
                             << QByteArray() << "";
        // With no status line received the code stays 0 and the reason empty, and the read still
        // reports a byte count instead of a failure.
        QTest::newRow("closed without answer")
            << "%1" << "close" << "Received 0 bytes"
            << (QStringList("Not using proxy") + CommandLines("%1") + QStringList("StatusCode = 0 ()")) << QByteArray()
            << "";
        // The client follows Location by itself, hence two groups of commands but one closing
        // status line. The five bytes of "moved" appear neither in the count nor in the document.
        QTest::newRow("redirect") << "%1" << "redirect" << received
                                  << (QStringList("Not using proxy") + CommandLines("%1") + CommandLines("%1", "/elsewhere.xml") +
                                      QStringList("StatusCode = 200 (OK)"))
                                  << document << "Room    ";
        // 111 is Linux's ECONNREFUSED. A connection that fails is reported as status 404 with the
        // system's reason, and no "cmd>" lines appear because no request was sent.
        const QString refused = "Connection refused (Error #111)";
        QTest::newRow("refused port") << "refusing" << "" << "Failed : 404 " + refused
                                      << (QStringList("Not using proxy") + FailureLines(404, refused) +
                                          QStringList("StatusCode = 404 (" + refused + ")"))
                                      << QByteArray() << "";
        const QString unresolvable = "can't resolve hostname to IP address";
        QTest::newRow("empty address") << "" << "" << "Failed : 404 " + unresolvable
                                       << (QStringList("Not using proxy") + FailureLines(404, unresolvable) +
                                           QStringList("StatusCode = 404 (" + unresolvable + ")"))
                                       << QByteArray() << "";
    }

    void readShowsTheOutcome() {
        QFETCH(QString, address);
        QFETCH(QString, answer);
        QFETCH(QString, info);
        QFETCH(QStringList, lines);
        QFETCH(QByteArray, document);
        QFETCH(QString, firstSensor);
        // Lives until the test function returns, so its port stays bound, and refusing, during the
        // whole read.
        RefusingPort refusing;
        const QString unit = QString::fromStdString(server_->Address());
        if (answer == "200") server_->Play({HttpAnswer("200 OK", kDocument)});
        if (answer == "404") server_->Play({HttpAnswer("404 Not Found", document.toStdString())});
        if (answer == "401") server_->Play({HttpAnswer("401 Unauthorized", "")});
        if (answer == "close") server_->Play({ScriptedAnswer{}});
        if (answer == "redirect")
            server_->Play({HttpAnswer("302 Found", "moved", "Location: /elsewhere.xml\r\n"), HttpAnswer("200 OK", kDocument)});
        window_->IPAddress->setText(address == "refusing" ? "127.0.0.1:" + QString::number(refusing.Port()) : QString(address).replace("%1", unit));
        // Old content in the panel and the first name label shows that the read really replaces
        // both, also when the new value is empty.
        window_->DisplayMemo->AppendLine("an old line");
        window_->laSName[0]->SetCaption("old name");

        window_->buReadTturesClick();

        QCOMPARE(QString::fromStdString(window_->InfoLabel->Caption()), info);
        QStringList expected;
        // QString::arg warns when a string has no placeholder, so lines without "%1" are passed
        // through as they are.
        for (const QString& line : lines) expected << (line.contains("%1") ? line.arg(unit) : line);
        QCOMPARE(LinesOf(*window_->DisplayMemo), expected);
        QCOMPARE(QByteArray::fromStdString(std::string(window_->DocumentMemo->Lines().Bytes())), document);
        QCOMPARE(QByteArray::fromStdString(FileText("./temper.xml")), document);
        QCOMPARE(QString::fromStdString(window_->laSName[0]->Caption()), firstSensor);  // the scan ran
        QVERIFY(window_->HttpCli2->RcvdStream == nullptr);
        // A failed request is told through InfoLabel and DisplayMemo; message boxes are left to
        // errors that pass out of the read.
        QVERIFY(fixture_->boxes.Shown().empty());
    }

    void infoLabelShowsDotsThenTheCount() {
        // The status line, Content-Length and this Content-Type make three header lines, to go
        // with the three dotted captions expected below.
        server_->Play({HttpAnswer("200 OK", kDocument, "Content-Type: text/xml\r\n")});
        window_->IPAddress->setText(QString::fromStdString(server_->Address()));
        std::vector<std::string> captions;
        // Wraps the window's own handlers: each is copied into the lambda before being replaced,
        // and runs first, so the caption recorded is the one it has just set.
        for (auto* event : {&window_->HttpCli2->OnHeaderData, &window_->HttpCli2->OnDocData}) {
            *event = [this, &captions, handler = *event] {
                handler();
                captions.push_back(window_->InfoLabel->Caption());
            };
        }

        QVERIFY(window_->ReadTemperOnce());
        const std::vector<std::string> dots = {"Loading.", "Loading..", "Loading..."};
        // More than three captions are needed both for the iterator range below and for a count to
        // follow the dots.
        QVERIFY(captions.size() > dots.size());
        QCOMPARE(std::vector<std::string>(captions.begin(), captions.begin() + 3), dots);
        QCOMPARE(captions.back(), std::to_string(kDocument.size()));
        QCOMPARE(window_->InfoLabel->Caption(), "Received " + std::to_string(kDocument.size()) + " bytes");
    }

    void theWindowGoesOnAndASecondReadIsRefusedWhileOneWaits() {
        server_->Play({Slow(HttpAnswer("200 OK", kDocument))});
        window_->IPAddress->setText(QString::fromStdString(server_->Address()));
        int ticks = 0;
        // Starts as true so that the check below fails if the second read was never tried.
        bool secondRead = true;
        QStringList linesBeforeSecond;
        QStringList linesAfterSecond;
        std::string infoAfterSecond;
        QTimer ticker;
        ticker.setInterval(10);
        // These ticks can run only if the waiting read keeps the event loop going. Tick 3 tries a
        // second read from inside the first one; tick 5 releases the answer, so the first read is
        // certain to be still waiting at tick 3.
        connect(&ticker, &QTimer::timeout, this, [&] {
            ++ticks;
            if (ticks == 3) {
                linesBeforeSecond = LinesOf(*window_->DisplayMemo);
                secondRead = window_->ReadTemperOnce();
                linesAfterSecond = LinesOf(*window_->DisplayMemo);
                infoAfterSecond = window_->InfoLabel->Caption();
            }
            if (ticks == 5) server_->Release();
        });
        ticker.start();

        QVERIFY(window_->ReadTemperOnce());
        QVERIFY(ticks >= 5);
        QVERIFY(!secondRead);
        QCOMPARE(linesAfterSecond, linesBeforeSecond);  // the refused read touched nothing
        // No dot yet: the server has sent nothing, so no header line has changed the caption.
        QCOMPARE(infoAfterSecond, std::string("Loading"));
        QCOMPARE(server_->Connections(), 1);
        QCOMPARE(LinesOf(*window_->DisplayMemo).last(), QString("StatusCode = 200 (OK)"));
        QCOMPARE(window_->laSName[0]->Caption(), std::string("Room    "));
    }

    void closingTheWindowDuringAWaitAbortsTheRead() {
        // The server takes the request and stays silent, so the read cannot end by an answer.
        server_->Play({ScriptedAnswer{true, "", ScriptedAnswer::Then::StayOpen}});
        window_->IPAddress->setText(QString::fromStdString(server_->Address()));
        // Qt's quitting on the last closed window concerns visible windows, so the window has to
        // be shown for exec() to end this way.
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_));
        // The empty line is the last command of the request. Closing is queued instead of done
        // here, so it happens once this handler has returned and the read is waiting in the event
        // loop.
        window_->HttpCli2->OnCommand = [this, handler = window_->HttpCli2->OnCommand](const std::string& line) {
            handler(line);
            if (line.empty()) QTimer::singleShot(0, window_, [this] { window_->close(); });
        };
        // Queued so that the read starts inside exec() and waits in a loop nested in the
        // application's own. Guard keeps an exception from travelling through Qt's event dispatch.
        QTimer::singleShot(0, this, [this] { fixture_->app.Guard([this] { window_->buReadTturesClick(); }); });
        // Ends a hanging test: after 20 seconds exec() returns 1 and the comparison with 0 fails.
        QTimer guard;
        guard.callOnTimeout(qApp, [] { QCoreApplication::exit(1); });
        guard.start(std::chrono::seconds(20));

        QCOMPARE(QApplication::exec(), 0);
        const QString aborted = "Connection aborted on request";
        QCOMPARE(QString::fromStdString(window_->InfoLabel->Caption()), "Failed : 404 " + aborted);
        QCOMPARE(LinesOf(*window_->DisplayMemo),
                 QStringList("Not using proxy") + CommandLines(QString::fromStdString(server_->Address())) +
                     FailureLines(404, aborted) + QStringList("StatusCode = 404 (" + aborted + ")"));
        QVERIFY(fixture_->boxes.Shown().empty());
    }

    void aScratchFileHeldElsewhereEndsTheReadBeforeItStarts() {
        server_->Play({HttpAnswer("200 OK", kDocument)});
        window_->IPAddress->setText(QString::fromStdString(server_->Address()));
        fixture_->WriteFile("temper.xml", "another instance's document");
        // An flock lock belongs to the open file description, not to the process, so this one also
        // blocks the window's own open of the file, just as another instance would.
        const int holder = ::open("./temper.xml", O_RDWR | O_CLOEXEC);
        QVERIFY(holder >= 0);
        QCOMPARE(::flock(holder, LOCK_EX | LOCK_NB), 0);
        window_->DisplayMemo->AppendLine("an old line");
        window_->DocumentMemo->AppendLine("an old document");

        fixture_->app.Guard([this] { window_->buReadTturesClick(); });
        ::close(holder);

        // Turns the event loop until the box is recorded, so it need not be there yet when Guard
        // returns. The size check also protects the index below.
        QTRY_COMPARE(fixture_->boxes.Shown().size(), std::size_t{1});
        QCOMPARE(fixture_->boxes.Shown()[0].text, std::string("Cannot create file ./temper.xml."));
        QCOMPARE(fixture_->boxes.Shown()[0].kind, BoxKind::Error);
        QCOMPARE(window_->DisplayMemo->Lines().Count(), 0);  // emptied before the file was tried
        QCOMPARE(window_->DocumentMemo->Lines().Count(), 0);
        // Not "Loading": the read ended before it wrote to this label.
        QCOMPARE(window_->InfoLabel->Caption(), std::string("InfoLabel"));
        QVERIFY(window_->HttpCli2->RcvdStream == nullptr);
        // The old bytes must survive, so the scratch file may not be emptied before its lock is
        // held.
        QCOMPARE(FileText("./temper.xml"), std::string("another instance's document"));
        QCOMPARE(server_->Connections(), 0);
    }

    void anErrorPassesOutAfterTheCleanUp_data() {
        QTest::addColumn<bool>("scratchFileGone");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("firstSensor");  // what the scan left, if it ran
        // The box adds the full stop to "handler broke". An empty first name means that the scan
        // ran, over a document with nothing in it.
        QTest::newRow("handler error, clean-up complete") << false << "handler broke." << "";
        // Loading the scratch file fails during the clean-up; that error hides the handler's, and
        // the scan is not reached.
        QTest::newRow("clean-up error replaces it") << true << "Cannot open file ./temper.xml." << "old name";
    }

    void anErrorPassesOutAfterTheCleanUp() {
        QFETCH(bool, scratchFileGone);
        QFETCH(QString, message);
        QFETCH(QString, firstSensor);
        server_->Play({HttpAnswer("200 OK", kDocument)});
        window_->IPAddress->setText(QString::fromStdString(server_->Address()));
        window_->laSName[0]->SetCaption("old name");
        // Replaces the window's handler without calling it, so no "cmd>" lines appear, and throws
        // at the first command, before an answer can arrive.
        window_->HttpCli2->OnCommand = [&](const std::string&) {
            // Linux lets an open file be unlinked; a folder of the same name then makes the later
            // load fail. If this set-up fails, the different message makes the test fail.
            if (scratchFileGone && !(QFile::remove("./temper.xml") && QDir().mkdir("./temper.xml")))
                throw std::logic_error("cannot take the scratch file away");
            throw std::runtime_error("handler broke");
        };

        fixture_->app.Guard([this] { window_->buReadTturesClick(); });

        QTRY_COMPARE(fixture_->boxes.Shown().size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(fixture_->boxes.Shown()[0].text), message);
        // The closing status line is written even though an exception ended the request; code 0
        // shows that no answer was read.
        QCOMPARE(LinesOf(*window_->DisplayMemo), QStringList({"Not using proxy", "StatusCode = 0 ()"}));
        QCOMPARE(QString::fromStdString(window_->laSName[0]->Caption()), firstSensor);
        QVERIFY(window_->HttpCli2->RcvdStream == nullptr);
        QVERIFY(!window_->HttpCli2->Busy());
    }

    void aBodyPastThePanelsCapacityIsCutAndRefused() {
        // Without a Content-Length the body has no stated end, and the server goes on until the
        // client leaves, so the read ends only if the client cuts it.
        server_->Play({ScriptedAnswer{false, "HTTP/1.0 200 OK\r\n\r\n", ScriptedAnswer::Then::EndlessBody}});
        window_->IPAddress->setText(QString::fromStdString(server_->Address()));
        window_->laSName[0]->SetCaption("old name");

        fixture_->app.Guard([this] { window_->buReadTturesClick(); });

        QTRY_COMPARE(fixture_->boxes.Shown().size(), std::size_t{1});
        QCOMPARE(fixture_->boxes.Shown()[0].text, std::string("Text exceeds memo capacity."));
        // The read keeps one byte more than the panel can hold, and that extra byte is what makes
        // the memo refuse the text instead of showing a cut document as complete.
        QCOMPARE(QFile("./temper.xml").size(), static_cast<qint64>(kPanelCapacity + 1));
        QCOMPARE(window_->InfoLabel->Caption(), "Received " + std::to_string(kPanelCapacity + 1) + " bytes");
        QCOMPARE(LinesOf(*window_->DisplayMemo).last(), QString("StatusCode = 200 (OK)"));
        QCOMPARE(window_->laSName[0]->Caption(), std::string("old name"));  // no scan after the failed load
    }

    void aValueTheScanCannotConvertPassesOut() {
        std::string document = kDocument;
        // "21.5" must occur in the sample document: replace throws std::out_of_range when find
        // returns npos.
        document.replace(document.find("21.5"), 4, "warm");
        server_->Play({HttpAnswer("200 OK", document)});
        window_->IPAddress->setText(QString::fromStdString(server_->Address()));

        fixture_->app.Guard([this] { window_->buReadTturesClick(); });

        QTRY_COMPARE(fixture_->boxes.Shown().size(), std::size_t{1});
        QCOMPARE(fixture_->boxes.Shown()[0].text, std::string("'warm' is not a valid floating point value."));
        // The transfer had already finished and been logged, so the error comes from the scan
        // after it.
        QCOMPARE(LinesOf(*window_->DisplayMemo).last(), QString("StatusCode = 200 (OK)"));
    }

private:
    std::unique_ptr<test::WindowFixture> fixture_;
    // Owned by fixture_ and valid from init() to cleanup().
    TKX70f1* window_ = nullptr;
    std::unique_ptr<ScriptedHttpServer> server_;
};

QTEST_MAIN(TestDeviceRead)
#include "DeviceReadTest.moc"
