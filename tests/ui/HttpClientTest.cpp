// The HTTP client against a scripted unit on 127.0.0.1: the exact request bytes, the
// outcome of every way an exchange can end, the events, and the event loop while it waits.
#include <QCoreApplication>
#include <QTimer>
#include <QtTest>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "fetch/HttpCli.h"
#include "platform/Errors.h"
#include "support/NoFreeDescriptors.h"
#include "support/ScriptedHttpServer.h"

using kx70::EHttpException;
using kx70::ReceiveStream;
using kx70::THttpCli;
using kx70::test::HttpAnswer;
using kx70::test::NoFreeDescriptors;
using kx70::test::RefusingPort;
using kx70::test::ScriptedAnswer;
using kx70::test::ScriptedHttpServer;
using kx70::test::UnansweredPort;
using namespace std::chrono_literals;

namespace {

// Body of the successful answers, compared byte for byte with what the client stored. It is also
// sent bare in the noStatusLine script, where its first bytes cannot pass for a status line.
const std::string kDocument = "<temper>\r\n<sensor>Room</sensor>\r\n</temper>\r\n";
// Both header constants carry their own CRLF so that Request can simply join them. A test that
// compares them with OnCommand lines has to cut those two characters off.
const std::string kAccept = "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n";
const std::string kAgent = "User-Agent: Mozilla/4.0 (compatible; ICS)\r\n";

// Keeps the received body in memory. Write only appends, so the notice of a redirection would stay
// in front of the document unless the client called Restart between the two answers; the counter
// lets a test demand exactly one such call.
class MemoryStream : public ReceiveStream {
public:
    void Write(std::string_view bytes) override { body.append(bytes); }
    void Restart() override {
        body.clear();
        ++restarts;
    }
    std::string body;
    int restarts = 0;
};

// A client wired to record its events, with a memory stream.
struct RecordingClient {
    // The handlers capture this and the client keeps the address of the stream member, so a
    // RecordingClient must stay where it was built: a copy would go on recording into the first
    // object.
    RecordingClient() {
        client.RcvdStream = &stream;
        client.OnCommand = [this](const std::string& line) { events.push_back("cmd:" + line); };
        client.OnHeaderData = [this] { events.push_back("header"); };
        client.OnDocData = [this] {
            // The piece is already in the stream and counted when the event comes.
            events.push_back("doc:" + std::to_string(client.RcvdCount()) + "/" + std::to_string(stream.body.size()));
        };
        client.OnRequestDone = [this] { events.push_back("done"); };
    }

    // Runs the GET; true when it raised EHttpException.
    bool Get() {
        // Only EHttpException becomes a result. Anything else, such as an error thrown by a
        // handler, passes through to the test.
        try {
            client.Get();
            return false;
        } catch (const EHttpException& error) {
            // Checked on each failure, so every test that goes through here also proves that the
            // exception text and ReasonPhrase agree. A mismatch leaves as logic_error and cannot
            // be mistaken for the expected failure.
            if (error.what() != client.ReasonPhrase()) throw std::logic_error("reason and message differ");
            return true;
        }
    }

    // Rebuilds the request from the echoed lines, which come without their line ends. The blank
    // line that closes the headers was recorded as a bare "cmd:" and turns back into the final
    // CRLF. After a redirection the requests follow one another in the same string.
    std::string CommandBytes() const {
        std::string bytes;
        for (const std::string& event : events)
            if (event.rfind("cmd:", 0) == 0) bytes += event.substr(4) + "\r\n";
        return bytes;
    }

    // Counts events that begin with the prefix; rfind from position 0 can match nowhere else. So
    // "cmd:" counts lines sent and "doc:" counts pieces, whatever follows the colon.
    int Count(const std::string& prefix) const {
        int count = 0;
        for (const std::string& event : events) count += event.rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    }

    THttpCli client;
    MemoryStream stream;
    std::vector<std::string> events;
};

// The file name goes after whatever the address holds, be it a port, a folder or a query.
std::string UrlOf(const std::string& address) { return "http://" + address + "/temper.xml"; }

// The whole request as one string. Tests compare it complete, so an added, missing or reordered
// header fails them just as a wrong value does. The host is expected to include the port where the
// URL names one.
std::string Request(const std::string& target, const std::string& host, const std::string& version = "1.0") {
    return "GET " + target + " HTTP/" + version + "\r\n" + kAccept + kAgent + "Host: " + host + "\r\n\r\n";
}

// The notice has a body on purpose: it shows whether the client dropped it when it followed the
// redirection or kept it when it did not.
ScriptedAnswer Redirect(const std::string& location) {
    return HttpAnswer("302 Found", "<html>moved</html>", "Location: " + location + "\r\n");
}

// Turns the script name of a test row into the answers the server plays in turn. The server must
// exist already, because the redirections point back to its own address.
std::vector<ScriptedAnswer> Script(const QString& name, const ScriptedHttpServer& server) {
    const std::string self = "http://" + server.Address() + "/temper.xml";
    const ScriptedAnswer ok = HttpAnswer("200 OK", kDocument, "Content-Type: text/xml\r\n");
    if (name == "ok") return {ok};
    if (name == "notFound") return {HttpAnswer("404 Not Found", "<html>no such page</html>")};
    if (name == "unauthorized") return {HttpAnswer("401 Unauthorized", "")};
    if (name == "proxyAuth") return {HttpAnswer("407 Proxy Authentication Required", "")};
    if (name == "serverError") return {HttpAnswer("500 Internal Server Error", "<html>oops</html>")};
    if (name == "redirect") return {Redirect("http://" + server.Address() + "/moved.xml"), ok};
    if (name == "relativeRedirect") return {Redirect("/moved.xml"), ok};
    // Five redirections and then the document make six exchanges, the most the client is expected
    // to go through for one GET.
    if (name == "fiveRedirects") return {Redirect(self), Redirect(self), Redirect(self), Redirect(self), Redirect(self), ok};
    // One entry has to serve all six connections that the outcomes row counts, so this relies on
    // the server repeating its last answer.
    if (name == "redirectLoop") return {Redirect(self)};
    if (name == "redirectToHttps") return {Redirect("https://" + server.Address() + "/temper.xml")};
    if (name == "closeWithoutAnswer") return {ScriptedAnswer{}};
    if (name == "noStatusLine") return {ScriptedAnswer{false, kDocument, ScriptedAnswer::Then::Close}};
    // Promises 1000 bytes and delivers the 8 of "<temper>", which leaves 992 missing when the
    // connection ends.
    const std::string partial = "HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n<temper>";
    if (name == "resetMidBody") return {ScriptedAnswer{false, partial, ScriptedAnswer::Then::Reset}};
    if (name == "truncatedBody") return {ScriptedAnswer{false, partial, ScriptedAnswer::Then::Close}};
    // Nothing is sent and the connection stays open, so only the client's own time limit can end
    // the exchange.
    if (name == "silence") return {ScriptedAnswer{true, "", ScriptedAnswer::Then::StayOpen}};
    // Without a Content-Length the client cannot know where the body ends; its MaxBodyBytes has to
    // stop it.
    if (name == "endlessBody") return {ScriptedAnswer{false, "HTTP/1.0 200 OK\r\n\r\n", ScriptedAnswer::Then::EndlessBody}};
    // A misspelt script name in a row fails that row here and does not run as some other case.
    throw std::invalid_argument("no such script");
}

}  // namespace

class HttpClientTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the other tests. libcurl can take a proxy from such variables, so a client
    // that honoured them would go to port 9 and miss the scripted server.
    void initTestCase() {
        // Proxy settings of the environment must never reach the request.
        for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
            qputenv(name, "http://127.0.0.1:9");
    }

    void requestBytesAreExactlyTheDesignedLines_data() {
        QTest::addColumn<QString>("address");  // %1 is the server's port
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("host");
        QTest::newRow("address with port") << "127.0.0.1:%1" << "1.0" << "/temper.xml" << "127.0.0.1:%1";
        QTest::newRow("host name") << "localhost:%1" << "1.0" << "/temper.xml" << "localhost:%1";
        // Since the whole request is compared, this row also proves that the user part does not
        // come back as an authorization header.
        QTest::newRow("user name left out") << "someone:secret@127.0.0.1:%1" << "1.0" << "/temper.xml" << "127.0.0.1:%1";
        // UrlOf adds the file name behind the query, so the target ends in "?x=1/temper.xml". The
        // client must send it as it stands.
        QTest::newRow("path and query kept") << "127.0.0.1:%1/unit?x=1" << "1.0" << "/unit?x=1/temper.xml" << "127.0.0.1:%1";
        // The letter has to travel as its two UTF-8 bytes and not as a percent escape.
        QTest::newRow("bytes beyond ASCII kept") << QString::fromUtf8("127.0.0.1:%1/d\u00efr") << "1.0"
                                                 << QString::fromUtf8("/d\u00efr/temper.xml") << "127.0.0.1:%1";
        // Only the request line changes with the version; the headers stay the same.
        QTest::newRow("version 1.1") << "127.0.0.1:%1" << "1.1" << "/temper.xml" << "127.0.0.1:%1";
    }

    void requestBytesAreExactlyTheDesignedLines() {
        QFETCH(QString, address);
        QFETCH(QString, version);
        QFETCH(QString, target);
        QFETCH(QString, host);
        ScriptedHttpServer server;
        // The server comes first because its port is part of both the URL and the expected Host
        // line.
        server.Play({HttpAnswer("200 OK", kDocument)});
        const QString port = QString::number(server.Port());
        RecordingClient get;
        get.client.URL = UrlOf(address.arg(port).toStdString());
        get.client.RequestVer = version.toStdString();

        QVERIFY(!get.Get());
        const std::string expected = Request(target.toStdString(), host.arg(port).toStdString(), version.toStdString());
        // Comparing the whole list also proves that exactly one request was made.
        QCOMPARE(server.Requests(), std::vector<std::string>{expected});
        QCOMPARE(get.CommandBytes(), expected);  // the echoed lines are the bytes that went out
    }

    // With the default port the Host line must be the bare address, without ":80". That can only
    // be seen with a server on port 80 itself, which an ordinary user often may not open; the test
    // is then skipped, not failed.
    void plainAddressGoesToPort80WithoutPortInHost() {
        std::unique_ptr<ScriptedHttpServer> server;
        try {
            server = std::make_unique<ScriptedHttpServer>(80);
        } catch (const std::system_error& error) {
            QSKIP(qPrintable(QString("port 80 of 127.0.0.1 is not ours: ") + error.what()));
        }
        server->Play({HttpAnswer("200 OK", kDocument)});
        RecordingClient get;
        get.client.URL = UrlOf("127.0.0.1");
        QVERIFY(!get.Get());
        QCOMPARE(server->Requests(), std::vector<std::string>{Request("/temper.xml", "127.0.0.1")});
    }

    // Each request echoes five lines: the request line, Accept, User-Agent, Host and the blank
    // line. The commands column is therefore five times the number of requests, and 0 where no
    // connection came about. Failures of the connection report status 404 as well, so the reason
    // is what sets them apart from a real 404.
    void outcomes_data() {
        QTest::addColumn<QString>("target");  // "server", "refusing", "unanswered" or a URL
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("failure");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("commands");
        QTest::addColumn<int>("connections");

        const QByteArray document = QByteArray::fromStdString(kDocument);
        QTest::newRow("200") << "server" << "ok" << 200 << "OK" << false << document << 5 << 1;
        QTest::newRow("404 with body") << "server" << "notFound" << 404 << "Not Found" << true
                                       << QByteArray("<html>no such page</html>") << 5 << 1;
        // 401 and 407 return normally, so a caller has to look at StatusCode to notice that access
        // was denied.
        QTest::newRow("401 is no failure") << "server" << "unauthorized" << 401 << "Unauthorized" << false
                                           << QByteArray() << 5 << 1;
        QTest::newRow("407 is no failure") << "server" << "proxyAuth" << 407 << "Proxy Authentication Required"
                                           << false << QByteArray() << 5 << 1;
        QTest::newRow("500") << "server" << "serverError" << 500 << "Internal Server Error" << true
                             << QByteArray("<html>oops</html>") << 5 << 1;
        QTest::newRow("redirect") << "server" << "redirect" << 200 << "OK" << false << document << 10 << 2;
        QTest::newRow("relative redirect") << "server" << "relativeRedirect" << 200 << "OK" << false << document << 10 << 2;
        QTest::newRow("five redirects") << "server" << "fiveRedirects" << 200 << "OK" << false << document << 30 << 6;
        // The first request and five followed redirections give 6 connections and 30 lines. The
        // sixth 302 is not followed: its notice stays in the stream and the status becomes 404.
        QTest::newRow("redirect loop") << "server" << "redirectLoop" << 404 << "Too many redirections" << true
                                       << QByteArray("<html>moved</html>") << 30 << 6;
        // The refusal comes before any second connection, hence one connection, and the notice of
        // the 302 is kept.
        QTest::newRow("redirect to https") << "server" << "redirectToHttps" << 404 << "Redirection refused" << true
                                           << QByteArray("<html>moved</html>") << 5 << 1;
        // A connection closed without an answer raises nothing. Status 0 with an empty reason is
        // the only sign of it.
        QTest::newRow("closed without answer") << "server" << "closeWithoutAnswer" << 0 << "" << false << QByteArray()
                                               << 5 << 1;
        // Bytes without a status line count as no answer at all: nothing of them reaches the
        // stream, though a full document was sent.
        QTest::newRow("answer without status line") << "server" << "noStatusLine" << 0 << "" << false << QByteArray()
                                                    << 5 << 1;
        // What arrived before the reset stays in the stream although the GET fails. The error
        // numbers in these rows are those of Linux.
        QTest::newRow("reset mid-body") << "server" << "resetMidBody" << 404 << "Connection reset by peer (Error #104)"
                                        << true << QByteArray("<temper>") << 5 << 1;
        QTest::newRow("truncated body") << "server" << "truncatedBody" << 404
                                        << "transfer closed with 992 bytes remaining to read" << true
                                        << QByteArray("<temper>") << 5 << 1;
        QTest::newRow("silence") << "server" << "silence" << 404 << "Request timed out" << true << QByteArray() << 5 << 1;
        // Reaching MaxBodyBytes is no failure: the GET ends with the server's 200 and exactly
        // 100000 bytes, the rest being cut off.
        QTest::newRow("endless body") << "server" << "endlessBody" << 200 << "OK" << false
                                      << QByteArray(100000, 'x') << 5 << 1;
        QTest::newRow("refused") << "refusing" << "" << 404 << "Connection refused (Error #111)" << true
                                 << QByteArray() << 0 << 0;
        // No line is echoed, because the request is only sent once a connection stands.
        QTest::newRow("no connection in time") << "unanswered" << "" << 404 << "Connection timed out" << true
                                               << QByteArray() << 0 << 0;
        // From here on the target is a complete URL and is used without UrlOf.
        QTest::newRow("empty host") << "http:///temper.xml" << "" << 404 << "can't resolve hostname to IP address"
                                    << true << QByteArray() << 0 << 0;
        // 65536 is one above the highest port. It must be refused and not wrap round to port 0;
        // the reason is the same as for a host that cannot be resolved.
        QTest::newRow("port out of range") << "http://127.0.0.1:65536/temper.xml" << "" << 404
                                           << "can't resolve hostname to IP address" << true << QByteArray() << 0 << 0;
        QTest::newRow("host curl refuses") << "http://bad!host/temper.xml" << "" << 404
                                           << "can't resolve hostname to IP address" << true << QByteArray() << 0 << 0;
    }

    void outcomes() {
        QFETCH(QString, target);
        QFETCH(QString, script);
        QFETCH(int, status);
        QFETCH(QString, reason);
        QFETCH(bool, failure);
        QFETCH(QByteArray, body);
        QFETCH(int, commands);
        QFETCH(int, connections);
        // All three peers exist for each row, though only one is the target. The server can thus
        // be asked for its connections in the rows that must not reach it, where the count is 0.
        ScriptedHttpServer server;
        RefusingPort refusing;
        UnansweredPort unanswered;
        RecordingClient get;
        // The short limit matters to the unanswered row, which would otherwise wait long. The
        // request limit is short only for the silent server; elsewhere 20 s keeps it from ending
        // an exchange that should end for another reason.
        get.client.ConnectTimeout = 300ms;
        get.client.RequestTimeout = script == "silence" ? 500ms : 20s;
        // Equal to the body length that the endless row expects.
        get.client.MaxBodyBytes = 100000;
        if (target == "server") {
            server.Play(Script(script, server));
            get.client.URL = UrlOf(server.Address());
        } else if (target == "refusing") {
            get.client.URL = UrlOf("127.0.0.1:" + std::to_string(refusing.Port()));
        } else if (target == "unanswered") {
            get.client.URL = UrlOf("127.0.0.1:" + std::to_string(unanswered.Port()));
        } else {
            get.client.URL = target.toStdString();
        }

        QCOMPARE(get.Get(), failure);
        QCOMPARE(get.client.StatusCode(), status);
        QCOMPARE(QString::fromStdString(get.client.ReasonPhrase()), reason);
        QCOMPARE(QByteArray::fromStdString(get.stream.body), body);
        // The count must match the bytes in the stream, also after a redirection, where the notice
        // no longer counts.
        QCOMPARE(get.client.RcvdCount(), static_cast<std::int64_t>(body.size()));
        QCOMPARE(get.Count("cmd:"), commands);
        QCOMPARE(server.Connections(), connections);
        // OnRequestDone closes every outcome, including those where nothing was sent.
        QCOMPARE(get.events.back(), std::string("done"));
        QVERIFY(!get.client.Busy());
    }

    // A refusing port is the target, so a client that did get a socket would report a refused
    // connection and fail the comparison of the reason.
    void noSocketAtAllIsReported() {
        RefusingPort refusing;
        RecordingClient get;
        get.client.URL = UrlOf("127.0.0.1:" + std::to_string(refusing.Port()));
        bool failed = false;
        {
            // The shortage lasts only for this block, so the checks below and the test framework's
            // own output run with descriptors available again.
            const NoFreeDescriptors none;
            failed = get.Get();
        }
        QVERIFY(failed);
        QCOMPARE(get.client.StatusCode(), 404);
        QCOMPARE(get.client.ReasonPhrase(), std::string("can't connect: Too many open files (Error #24)"));
        QCOMPARE(get.Count("cmd:"), 0);
    }

    void eventsComeInOrderWithTheCountSoFar() {
        ScriptedHttpServer server;
        const std::string body(kx70::kPanelCapacity, 'b');  // the most a read takes in
        server.Play({HttpAnswer("200 OK", body, "Content-Type: text/xml\r\n")});
        RecordingClient get;
        get.client.URL = UrlOf(server.Address());
        QVERIFY(!get.Get());

        const std::string host = "Host: " + server.Address();
        // The five echoed lines come first, without their CRLF, then one event for each of three
        // header lines. No piece of the body may come before them.
        const std::vector<std::string> opening = {"cmd:GET /temper.xml HTTP/1.0", "cmd:" + kAccept.substr(0, kAccept.size() - 2),
                                                  "cmd:" + kAgent.substr(0, kAgent.size() - 2), "cmd:" + host, "cmd:",
                                                  "header", "header", "header"};
        // Makes sure that at least one doc event lies between the opening and the final "done";
        // without it the iterators below could run past the end or the loop could check nothing.
        QVERIFY(get.events.size() > opening.size() + 1);
        QCOMPARE(std::vector<std::string>(get.events.begin(), get.events.begin() + opening.size()), opening);
        QCOMPARE(get.events.back(), std::string("done"));
        std::size_t before = 0;
        // The last event is left out because it is "done", checked above.
        for (auto event = get.events.begin() + opening.size(); event != get.events.end() - 1; ++event) {
            QVERIFY2(event->rfind("doc:", 0) == 0, event->c_str());
            const std::size_t slash = event->find('/');
            // For "doc:512/512" the slash is at 7, so three characters from position 4 give 512.
            const std::size_t counted = std::stoul(event->substr(4, slash - 4));
            QCOMPARE(event->substr(slash + 1), std::to_string(counted));  // written before counted and told
            // Each piece must add something, so an event for an empty piece fails here.
            QVERIFY(counted > before);
            before = counted;
        }
        // The last count told must be the whole body, so no piece went in without an event.
        QCOMPARE(before, body.size());
    }

    void redirectIsANewRequestOfOurOwn_data() {
        QTest::addColumn<QString>("folder");    // of the first request
        QTest::addColumn<QString>("location");  // %1 is the server's address
        QTest::addColumn<QString>("target");    // of the second request
        // The three forms of a Location. A leading slash drops the folder of the first request,
        // while a bare name replaces only its last part: /dir/temper.xml becomes /dir/moved.xml.
        QTest::newRow("absolute") << "" << "http://%1/moved.xml" << "/moved.xml";
        QTest::newRow("from the root") << "/dir" << "/moved.xml" << "/moved.xml";
        QTest::newRow("relative") << "/dir" << "moved.xml" << "/dir/moved.xml";
    }

    void redirectIsANewRequestOfOurOwn() {
        QFETCH(QString, folder);
        QFETCH(QString, location);
        QFETCH(QString, target);
        ScriptedHttpServer server;
        const std::string host = server.Address();
        // replace is used and not arg, because two of the rows have no %1 and arg would warn about
        // them.
        server.Play({Redirect(QString(location).replace("%1", QString::fromStdString(host)).toStdString()),
                     HttpAnswer("200 OK", kDocument)});
        RecordingClient get;
        get.client.URL = UrlOf(host + folder.toStdString());
        QVERIFY(!get.Get());

        // The second request must carry the same headers as the first and nothing about where it
        // came from.
        const std::vector<std::string> expected = {Request(folder.toStdString() + "/temper.xml", host),
                                                   Request(target.toStdString(), host)};
        QCOMPARE(server.Requests(), expected);
        QCOMPARE(get.CommandBytes(), expected[0] + expected[1]);
        QCOMPARE(get.stream.body, kDocument);  // the moved notice is gone
        // One redirection, one restart: starting the first request must not count as one.
        QCOMPARE(get.stream.restarts, 1);
        // The chain counts as a single GET towards the caller, so it is done once and not once per
        // request.
        QCOMPARE(get.Count("done"), 1);
    }

    // With following switched off, the 302 is an ordinary result: nothing is raised and the second
    // answer of the script is never fetched.
    void followRelocationOffKeepsTheRedirection() {
        ScriptedHttpServer server;
        server.Play(Script("redirect", server));
        RecordingClient get;
        get.client.URL = UrlOf(server.Address());
        get.client.FollowRelocation = false;
        QVERIFY(!get.Get());
        QCOMPARE(get.client.StatusCode(), 302);
        QCOMPARE(server.Connections(), 1);
    }

    void handlerErrorStopsTheExchangeAndIsRaisedAfterIt_data() {
        QTest::addColumn<QString>("event");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("laterEvent");  // an event that must not follow
        // An error while the request goes out comes before any answer, so the status is still 0.
        // In the other rows the status line has been read and its 404 remains.
        QTest::newRow("command") << "cmd:" << 0 << "header";
        QTest::newRow("header") << "header" << 404 << "doc:";
        QTest::newRow("doc") << "doc:" << 404 << "";
        QTest::newRow("done") << "done" << 404 << "";
    }

    void handlerErrorStopsTheExchangeAndIsRaisedAfterIt() {
        QFETCH(QString, event);
        QFETCH(int, status);
        QFETCH(QString, laterEvent);
        ScriptedHttpServer server;
        // The answer is itself a failure, so two errors compete and the test can tell which one is
        // raised. The long body leaves plenty to report for a client that wrongly carried on.
        server.Play({HttpAnswer("404 Not Found", std::string(300000, 'n'))});
        RecordingClient get;
        get.client.URL = UrlOf(server.Address());
        // Wraps a recording handler so that the event is noted first and the error thrown
        // afterwards; the event that broke is therefore in the list. The name and the old handler
        // are captured by value because they must outlive this call, and because the result is
        // assigned to the very member the old handler came from.
        const auto breakOn = [&](const std::string& name, auto previous) {
            return [&, name, previous](auto&&... args) {
                previous(args...);
                if (event.toStdString() == name) throw std::runtime_error("handler broke");
            };
        };
        get.client.OnCommand = breakOn("cmd:", get.client.OnCommand);
        get.client.OnHeaderData = breakOn("header", get.client.OnHeaderData);
        get.client.OnDocData = breakOn("doc:", get.client.OnDocData);
        get.client.OnRequestDone = breakOn("done", get.client.OnRequestDone);

        // Calls the client directly, since RecordingClient::Get would swallow an EHttpException
        // and return true. Its catch comes first so that a broader one cannot take it.
        try {
            get.client.Get();
            QFAIL("the handler's error was not raised");
        } catch (const EHttpException&) {
            QFAIL("the handler's error must come before the HTTP failure");
        } catch (const std::runtime_error& error) {
            QCOMPARE(std::string(error.what()), std::string("handler broke"));
        }
        QCOMPARE(get.client.StatusCode(), status);
        QVERIFY(!get.client.Busy());
        QCOMPARE(get.Count(event.toStdString()), 1);  // the first one stopped the exchange
        if (!laterEvent.isEmpty()) QCOMPARE(get.Count(laterEvent.toStdString()), 0);
        // Even a broken exchange is closed by OnRequestDone.
        QCOMPARE(get.events.back(), std::string("done"));
    }

    // Get must run the event loop while it waits. The server holds its answer until the fifth
    // tick, about 50 ms, so a Get that blocked the loop would never see a tick and never be
    // answered.
    void ticksGoOnWhileTheAnswerIsSlow() {
        ScriptedHttpServer server;
        ScriptedAnswer slow = HttpAnswer("200 OK", kDocument);
        slow.waitForRelease = true;
        server.Play({slow});
        RecordingClient get;
        get.client.URL = UrlOf(server.Address());
        int ticks = 0;
        QTimer ticker;
        ticker.setInterval(10);
        connect(&ticker, &QTimer::timeout, this, [&] {
            if (++ticks == 5) server.Release();
        });
        ticker.start();

        QVERIFY(!get.Get());
        QVERIFY(ticks >= 5);
        QCOMPARE(get.client.StatusCode(), 200);
        QCOMPARE(get.stream.body, kDocument);
    }

    // The timer fires inside the loop that the first Get runs, which is how a second call on the
    // same client can happen on one thread.
    void aSecondGetIsRefusedWhileOneWaits() {
        ScriptedHttpServer server;
        ScriptedAnswer slow = HttpAnswer("200 OK", kDocument);
        slow.waitForRelease = true;
        server.Play({slow});
        RecordingClient get;
        get.client.URL = UrlOf(server.Address());
        bool busyMeanwhile = false;
        std::string refusal;
        QTimer::singleShot(20ms, this, [&] {
            busyMeanwhile = get.client.Busy();
            // The refusal is a kx70::Exception and has to be caught here, as an exception must not
            // leave a function called by the Qt event loop.
            try {
                get.client.Get();
            } catch (const kx70::Exception& error) {
                refusal = error.what();
            }
            // Released only after the second attempt, so the first GET is certain to be still
            // waiting when it is made.
            server.Release();
        });

        QVERIFY(!get.Get());
        QVERIFY(busyMeanwhile);
        QCOMPARE(refusal, std::string("A request is already running"));
        // The refused call must leave the running one alone: its status, its single connection and
        // its single done event are those of the first GET.
        QCOMPARE(get.client.StatusCode(), 200);
        QCOMPARE(server.Connections(), 1);
        QCOMPARE(get.Count("done"), 1);
    }

    void quittingAbortsTheWaitingGet() {
        ScriptedHttpServer server;
        server.Play({ScriptedAnswer{true, "", ScriptedAnswer::Then::StayOpen}});
        RecordingClient get;
        get.client.URL = UrlOf(server.Address());
        // The blank line ends the request, so quitting is arranged for the moment when the GET has
        // nothing left but to wait. The zero timer moves the exit out of the handler and into the
        // next turn of the loop.
        get.client.OnCommand = [&get](const std::string& line) {
            get.events.push_back("cmd:" + line);
            if (line.empty()) QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
        };
        std::string reason;
        std::string laterReason;
        // Stays at -1, and fails the check below, if the function given to the timer never gets to
        // its end.
        int laterCommands = -1;
        // The GET starts from within exec, because exit has no effect on a loop that is not
        // running yet.
        QTimer::singleShot(0, this, [&] {
            try {
                get.client.Get();
            } catch (const EHttpException& error) {
                reason = error.what();
            }
            // Once the application quits, a new GET gives up at once without connecting.
            get.events.clear();
            try {
                get.client.Get();
            } catch (const EHttpException& error) {
                laterReason = error.what();
            }
            laterCommands = get.Count("cmd:");
        });
        // Turns a GET that ignores the quitting into exit code 1 after 20 s, so the test fails and
        // does not hang.
        QTimer guard;
        guard.callOnTimeout(QCoreApplication::instance(), [] { QCoreApplication::exit(1); });
        guard.start(20s);

        QCOMPARE(QCoreApplication::exec(), 0);
        QCOMPARE(reason, std::string("Connection aborted on request"));
        QCOMPARE(laterReason, std::string("Connection aborted on request"));
        QCOMPARE(laterCommands, 0);
        QCOMPARE(get.client.StatusCode(), 404);
        QVERIFY(!get.client.Busy());
    }

    void localAddressChoosesTheSource_data() {
        QTest::addColumn<QString>("localAddr");
        QTest::addColumn<QString>("peer");
        QTest::newRow("any") << "0.0.0.0" << "127.0.0.1";
        QTest::newRow("given") << "127.0.0.2" << "127.0.0.2";
    }

    void localAddressChoosesTheSource() {
        QFETCH(QString, localAddr);
        QFETCH(QString, peer);
        ScriptedHttpServer server;
        server.Play({HttpAnswer("200 OK", kDocument)});
        RecordingClient get;
        get.client.URL = UrlOf(server.Address());
        get.client.LocalAddr = localAddr.toStdString();
        QVERIFY(!get.Get());
        QCOMPARE(server.Peers(), std::vector<std::string>{peer.toStdString()});
    }

    void bannersNameTheSocketLayer() {
        const std::string version = THttpCli::SocketVersion();
        // The version is major and minor only, such as "8.5".
        QVERIFY2(QRegularExpression("^[1-9][0-9]*\\.[0-9]+$").match(QString::fromStdString(version)).hasMatch(),
                 version.c_str());
        // The point after the version shows that the banner goes on with the patch number: "
        // libcurl 8.5." fits, while " libcurl 8.50" does not.
        QVERIFY(THttpCli::SocketBanner().find(" libcurl " + version + ".") == 0);
        for (const std::string& banner : {THttpCli::SocketBanner(), THttpCli::ClientBanner()}) {
            // Ensures there is text between the two blanks, and that front and back are not asked
            // of an empty string.
            QVERIFY(banner.size() > 2);
            QCOMPARE(banner.front(), ' ');
            QCOMPARE(banner.back(), ' ');
        }
    }
};

// Creates a QCoreApplication and no GUI, which gives the tests the event loop and timers they need
// without a display.
QTEST_GUILESS_MAIN(HttpClientTest)
#include "HttpClientTest.moc"
