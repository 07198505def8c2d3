/*
 * Turns the web configuration into what the running server uses. BasicAuthCheck builds the
 * credentials check from the users, and ApplyWebConfigChanges compares the old settings with the
 * new in three separate parts, TLS, users and response headers, so that a TLS change the server
 * refuses does not hold back the other two.
 */
#include "collector/web/EndpointSecurity.h"

#include <memory>

#include "collector/journal/Journal.h"
#include "collector/web/BasicAuth.h"
#include "collector/web/PasswordChecks.h"

namespace {

// Two absent settings are the same; one absent and one present are not. A field added to
// TlsSettings must be compared here too, or a change to it alone is not applied.
bool SameTls(const std::optional<kx70::TlsSettings>& a, const std::optional<kx70::TlsSettings>& b) {
    if (!a || !b) return !a && !b;
    return a->certPem == b->certPem && a->keyPem == b->keyPem && a->clientCaPem == b->clientCaPem &&
           a->clientAuth == b->clientAuth && a->minVersion == b->minVersion && a->maxVersion == b->maxVersion &&
           a->cipherSuites == b->cipherSuites && a->curves == b->curves &&
           a->preferServerCipherSuites == b->preferServerCipherSuites && a->clientAllowedSans == b->clientAllowedSans;
}

}  // namespace

kx70::CredentialsCheck BasicAuthCheck(const kx70::WebConfig& web) {
    if (web.basicAuthUsers.empty()) return {};
    auto checks = std::make_shared<kx70::PasswordChecks>(std::make_shared<kx70::BasicAuth>(web.basicAuthUsers));
    // The function shares ownership of the checks, so they live as long as some copy of it does.
    return [checks](const std::string& address, std::string_view user, std::string_view password,
                    kx70::CredentialsVerdict verdict) { checks->Check(address, user, password, std::move(verdict)); };
}

void ApplyWebConfigChanges(kx70::MetricsServer& server, const kx70::WebConfig& before, const kx70::WebConfig& now) {
    if (!SameTls(before.tls, now.tls)) {
        if (const std::string problem = server.ChangeTls(now.tls); !problem.empty())
            kx70::WriteJournal(kx70::JournalLevel::Error, "TLS settings not changed, the running ones stay: " + problem);
        else
            kx70::WriteJournal(kx70::JournalLevel::Info, now.tls ? "metrics served over TLS with the new settings"
                                                                 : "metrics served without TLS from now on");
    }
    if (before.basicAuthUsers != now.basicAuthUsers) server.SetBasicAuth(BasicAuthCheck(now));
    if (before.responseHeaders != now.responseHeaders) server.SetResponseHeaders(now.responseHeaders);
}
