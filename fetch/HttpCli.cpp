#include "fetch/HttpCli.h"

#include <QEventLoop>
#include <QtGlobal>
#include <exception>

#include "fetch/CurlEventDriver.h"
#include "fetch/HttpOutcome.h"
#include "platform/Errors.h"

namespace kx70 {

THttpCli::THttpCli(QObject* parent)
    : QObject(parent), driver_(std::make_unique<CurlEventDriver>()), exchange_(std::make_unique<HttpRequest>(*driver_)) {}

THttpCli::~THttpCli() = default;

void THttpCli::Get() {
    if (busy_) throw Exception("A request is already running");
    busy_ = true;
    struct Idle {
        bool& busy;
        ~Idle() { busy = false; }
    } idle{busy_};

    static_cast<HttpGetSettings&>(*exchange_) = *this;
    std::exception_ptr error;
    bool ended = false;
    QEventLoop loop;
    exchange_->Start([&](const HttpResult& result) {
        error = result.handlerError;
        ended = true;
        loop.quit();
    });
    // exec() returns at once, or before the exchange ends, when the application quits.
    if (!ended) loop.exec();
    if (!ended) exchange_->Abort();

    try {
        if (OnRequestDone) OnRequestDone();
    } catch (...) {
        if (!error) error = std::current_exception();
    }
    if (error) std::rethrow_exception(error);
    if (IsFailureStatus(StatusCode())) throw EHttpException(StatusCode(), ReasonPhrase());
}

std::string THttpCli::SocketBanner() {
    return std::string(" libcurl ") + curl_version_info(CURLVERSION_NOW)->version + " ";
}

std::string THttpCli::ClientBanner() {
    return std::string(" KX70 HTTP client on the Qt ") + qVersion() + " event loop ";
}

std::string THttpCli::SocketVersion() {
    const unsigned number = curl_version_info(CURLVERSION_NOW)->version_num;
    return std::to_string((number >> 16) & 0xff) + "." + std::to_string((number >> 8) & 0xff);
}

}  // namespace kx70
