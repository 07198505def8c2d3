// The asynchronous request that kx70d reads its units with: many at once on one thread over
// one curl driver, one completion each, an abort that completes nothing, and a status that
// tells the unit's own answer from a failure of the connection.
#include <QCoreApplication>
#include <QtTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fetch/CurlEventDriver.h"
#include "fetch/HttpOutcome.h"
#include "fetch/HttpRequest.h"
#include "support/ScriptedHttpServer.h"

using kx70::CurlEventDriver;
using kx70::HttpRequest;
using kx70::HttpResult;
using kx70::test::HttpAnswer;
using kx70::test::RefusingPort;
using kx70::test::ScriptedAnswer;
using kx70::test::ScriptedHttpServer;

namespace {

class Body : public kx70::ReceiveStream {
public:
    void Write(std::string_view bytes) override { text.append(bytes); }
    void Restart() override { text.clear(); }
    std::string text;
};

// A request with its body and every completion it got.
struct Recorded {
    Recorded(CurlEventDriver& driver, const std::string& address) : request(driver) {
        request.URL = "http://" + address + "/temper.xml";
        request.RcvdStream = &body;
    }
    void Start() {
        request.Start([this](const HttpResult& result) { results.push_back(result); });
    }
    HttpRequest request;
    Body body;
    std::vector<HttpResult> results;
};

}  // namespace

class HttpRequestTest : public QObject {
    Q_OBJECT

private slots:
    void manyRunAtOnceAndASilentOneHoldsUpNoOther() {
        ScriptedHttpServer silent, ok, failing;
        silent.Play({ScriptedAnswer{true, "", ScriptedAnswer::Then::StayOpen}});
        ok.Play({HttpAnswer("200 OK", "<Sensors>")});
        failing.Play({HttpAnswer("500 Internal Server Error", "oops")});
        CurlEventDriver driver;
        Recorded waiting(driver, silent.Address()), good(driver, ok.Address()), bad(driver, failing.Address());
        waiting.Start();
        good.Start();
        bad.Start();
        QVERIFY(waiting.request.Busy() && good.request.Busy() && bad.request.Busy());

        QTRY_VERIFY_WITH_TIMEOUT(good.results.size() == 1 && bad.results.size() == 1, 10000);
        QVERIFY(silent.WaitForConnections(1, 10000));
        QCOMPARE(good.results[0].statusCode, 200);
        QCOMPARE(good.results[0].reasonPhrase, std::string("OK"));
        QVERIFY(good.results[0].statusFromUnit);
        QCOMPARE(good.body.text, std::string("<Sensors>"));
        QCOMPARE(bad.results[0].statusCode, 500);
        QVERIFY(bad.results[0].statusFromUnit);
        QVERIFY(!good.request.Busy());
        QVERIFY(waiting.request.Busy());
        QVERIFY(waiting.results.empty());

        waiting.request.Abort();
        QVERIFY(!waiting.request.Busy());
        QCOMPARE(waiting.request.StatusCode(), 404);
        QCOMPARE(waiting.request.ReasonPhrase(), std::string(kx70::kAbortedReason));
        QCoreApplication::processEvents();
        QVERIFY(waiting.results.empty());  // an abort completes nothing
        QCOMPARE(good.results.size(), std::size_t{1});
    }

    void aRefusedConnectionIsNoStatusOfTheUnit() {
        RefusingPort refusing;
        CurlEventDriver driver;
        Recorded refused(driver, "127.0.0.1:" + std::to_string(refusing.Port()));
        refused.Start();
        QTRY_VERIFY_WITH_TIMEOUT(refused.results.size() == 1, 10000);
        QCOMPARE(refused.results[0].statusCode, 404);
        QCOMPARE(refused.results[0].reasonPhrase, std::string("Connection refused (Error #111)"));
        QVERIFY(!refused.results[0].statusFromUnit);
    }

    void theCompletionMayStartTheNextGet() {
        ScriptedHttpServer server;
        server.Play({HttpAnswer("200 OK", "<Sensors>")});
        CurlEventDriver driver;
        Recorded again(driver, server.Address());
        std::function<void(const HttpResult&)> done = [&](const HttpResult& result) {
            again.results.push_back(result);
            if (again.results.size() < 3) again.request.Start(done);
        };
        again.request.Start(done);
        QTRY_VERIFY_WITH_TIMEOUT(again.results.size() == 3, 10000);
        QCOMPARE(server.Connections(), 3);
        QVERIFY(!again.request.Busy());
    }

    void anAddressWithoutHostCompletesBeforeStartReturns() {
        CurlEventDriver driver;
        Recorded nowhere(driver, "");
        nowhere.Start();
        QCOMPARE(nowhere.results.size(), std::size_t{1});
        QCOMPARE(nowhere.results[0].reasonPhrase, std::string(kx70::kUnresolvableReason));
        QVERIFY(!nowhere.results[0].statusFromUnit);
        QVERIFY(!nowhere.request.Busy());
    }
};

QTEST_GUILESS_MAIN(HttpRequestTest)
#include "HttpRequestTest.moc"
