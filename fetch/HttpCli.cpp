// PLACEHOLDER: replaced by the libcurl client.
#include "fetch/HttpCli.h"

namespace kx70 {
THttpCli::THttpCli(QObject* parent) : QObject(parent) {}
THttpCli::~THttpCli() = default;
void THttpCli::Get() {}
bool THttpCli::Busy() const { return false; }
int THttpCli::StatusCode() const { return 0; }
const std::string& THttpCli::ReasonPhrase() const { static const std::string empty; return empty; }
std::int64_t THttpCli::RcvdCount() const { return 0; }
std::string THttpCli::SocketBanner() { return " "; }
std::string THttpCli::ClientBanner() { return " "; }
std::string THttpCli::SocketVersion() { return "0.0"; }
}  // namespace kx70
