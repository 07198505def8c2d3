// The metrics server opened to a network: TLS with certificates made by openssl in a
// temporary folder, client certificates as each client_auth_type asks, basic auth (its
// answers; the bcrypt check itself is BasicAuth's), and both changed while the server runs,
// as a reload does.
#include <gtest/gtest.h>

#include <tuple>

#include <memory>
#include <string>
#include <vector>

#include "collector/LogFiles.h"
#include "collector/metrics/MetricsExposition.h"
#include "collector/web/MetricsServer.h"
#include "support/EndpointCredentials.h"
#include "support/ExpositionGrammar.h"
#include "support/HttpFetch.h"
#include "support/TemporaryFolder.h"

namespace kx70 {
namespace {

using test::Bytes;
using test::CertificateFiles;
using test::Fetch;
using test::FetchOptions;
using test::FetchResult;

// Each test starts a real MetricsServer on a loopback port, fetches from it with an HTTP client
// and checks the status, headers and body that come back. One Credentials object per test suite
// holds the certificates; tests reach it through Made() and derive from it both the server's
// settings and the client's options. Access checks and headers are set before Start(), and the
// URLs are built after it, since only then is the port known. A fetch status of 0 stands for no
// HTTP answer at all, which is how a failed handshake shows.
std::shared_ptr<const CollectorSnapshot> NoUnits() { return std::make_shared<const CollectorSnapshot>(); }

// What the tests make once: the server's certificate, a client's (self-signed, so it is its
// own CA) and a stranger's.
class Credentials {
public:
    Credentials()
        : server_(test::MakeCertificate(folder_.Path(), "server")),
          client_(test::MakeCertificate(folder_.Path(), "client")),
          stranger_(test::MakeCertificate(folder_.Path(), "stranger")) {}

    // Hands over the contents of the PEM files, read anew at each call, while Trusting() passes a
    // path. Each caller gets its own copy, so a test may alter one field without disturbing the
    // others.
    TlsSettings Tls(ClientAuth clientAuth = ClientAuth::NoClientCert) const {
        TlsSettings tls;
        tls.certPem = Bytes(server_.cert);
        tls.keyPem = Bytes(server_.key);
        tls.clientAuth = clientAuth;
        // The client's certificate is the only CA given, so it verifies against itself and the
        // stranger's does not.
        if (clientAuth != ClientAuth::NoClientCert) tls.clientCaPem = Bytes(client_.cert);
        return tls;
    }
    // Lets in the one user with the password "right horse battery".
    static CredentialsCheck Users(const std::string& user = "prometheus") {
        // The user name is captured by copy because the check outlives this call. The verdict is
        // given before the check returns, and both name and password must match: Users("bob")
        // turns away "alice:right horse battery".
        return [user](const std::string&, std::string_view name, std::string_view password, CredentialsVerdict verdict) {
            verdict(name == user && password == "right horse battery");
        };
    }
    // Sets no user or password, so used as it is, it plays a client that trusts the server but
    // does not identify itself.
    FetchOptions Trusting() const {
        FetchOptions options;
        options.caFile = server_.cert;
        return options;
    }
    const CertificateFiles& Client() const { return client_; }
    const CertificateFiles& Stranger() const { return stranger_; }

private:
    // Must stay declared before the certificates: members are built in declaration order, and the
    // certificates are written into this folder. It also has to last as long as their paths are
    // used.
    test::TemporaryFolder folder_;
    CertificateFiles server_, client_, stranger_;
};

class MetricsServerTlsTest : public ::testing::Test {
protected:
    // GoogleTest runs this once per suite, and ClientCertificateTest counts as a suite of its own,
    // so it gets a fresh set after the previous one has been deleted.
    static void SetUpTestSuite() { credentials_ = new Credentials(); }
    static void TearDownTestSuite() { delete credentials_; }

    // Valid only while a suite runs. Test parameters are evaluated before that, so ClientCase
    // carries a ClientAuth and not finished TLS settings.
    static const Credentials& Made() { return *credentials_; }
    static std::string Https(const MetricsServer& server) {
        return "https://127.0.0.1:" + std::to_string(server.Port()) + "/metrics";
    }
    static std::string Http(const MetricsServer& server) {
        return "http://127.0.0.1:" + std::to_string(server.Port()) + "/metrics";
    }

private:
    static Credentials* credentials_;
};

Credentials* MetricsServerTlsTest::credentials_ = nullptr;

TEST_F(MetricsServerTlsTest, RightPasswordIsServedWrongOrMissingIsAskedForAndPlainHttpRefused) {
    MetricsServer server(NoUnits);
    server.SetBasicAuth(Made().Users());
    // Port 0 lets the system choose a free port, and an empty string means that the start
    // succeeded.
    ASSERT_EQ(server.Start("127.0.0.1", 0, Made().Tls()), "");

    FetchOptions right = Made().Trusting();
    right.userPassword = "prometheus:right horse battery";
    const FetchResult served = Fetch(Https(server), right);
    EXPECT_EQ(served.status, 200) << served.error;
    // The expected page is rendered here from an empty snapshot, matching what NoUnits gives the
    // server.
    EXPECT_EQ(test::WithoutProcessFigures(served.body), test::WithoutProcessFigures(RenderExposition({})));

    // The first pair is wrong only in its password and the second only in its name, so a check
    // that ignored either half would be caught.
    for (const std::string credentials : {"prometheus:wrong horse battery", "someone:right horse battery", ""}) {
        FetchOptions options = Made().Trusting();
        options.userPassword = credentials;
        const FetchResult refused = Fetch(Https(server), options);
        EXPECT_EQ(refused.status, 401) << credentials;
        EXPECT_EQ(refused.Header("WWW-Authenticate"), "Basic realm=\"kx70d\"") << credentials;
        EXPECT_EQ(refused.body.find("kx70_"), std::string::npos);
    }

    // Uses the options that were just served, so the scheme alone can be what makes this fail.
    const FetchResult plain = Fetch(Http(server), right);
    EXPECT_EQ(plain.status, 0);
    EXPECT_NE(plain.error, "");
}

// http_server_config's headers go on every answer: a page, a refusal for want of a password
// and a route that is not there.
TEST_F(MetricsServerTlsTest, ConfiguredHeadersGoOnEveryAnswer) {
    MetricsServer server(NoUnits);
    server.SetBasicAuth(Made().Users());
    server.SetResponseHeaders({{"Strict-Transport-Security", "max-age=600"}, {"X-Frame-Options", "deny"}});
    ASSERT_EQ(server.Start("127.0.0.1", 0, Made().Tls()), "");
    FetchOptions right = Made().Trusting();
    right.userPassword = "prometheus:right horse battery";
    const std::string base = "https://127.0.0.1:" + std::to_string(server.Port());
    // The statuses are written as long because the elements of the list must all have the same
    // tuple type.
    for (const auto& [path, options, status] : {std::tuple{"/metrics", right, 200L}, std::tuple{"/metrics", Made().Trusting(), 401L},
                                                std::tuple{"/nothing", right, 404L}}) {
        const FetchResult answer = Fetch(base + path, options);
        EXPECT_EQ(answer.status, status) << path;
        EXPECT_EQ(answer.Header("Strict-Transport-Security"), "max-age=600") << path << " " << status;
        EXPECT_EQ(answer.Header("X-Frame-Options"), "deny") << path << " " << status;
    }
    // Replaces the whole set on the running server, and the very next answer must lack the header;
    // Header() gives an empty string for one that is absent.
    server.SetResponseHeaders({});
    EXPECT_EQ(Fetch(base + "/metrics", right).Header("X-Frame-Options"), "");
}

// Each client_auth_type against a client with no certificate, the certificate its CA file
// names, and a stranger's: served, or refused with 403.
struct ClientCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    std::string name;
    ClientAuth clientAuth;
    // The HTTP status expected for each of the three clients. A refusal is a 403, so the handshake
    // has to complete even for a certificate that is not accepted.
    long none, known, stranger;
    // When empty, names are not restricted: the rows without a list still serve the known client.
    std::vector<std::string> allowedSans = {};
};

void PrintTo(const ClientCase& c, std::ostream* os) { *os << c.name; }

class ClientCertificateTest : public MetricsServerTlsTest, public ::testing::WithParamInterface<ClientCase> {};

TEST_P(ClientCertificateTest, IsCheckedAsTheTypeAsks) {
    const ClientCase& c = GetParam();
    MetricsServer server(NoUnits);
    TlsSettings tls = Made().Tls(c.clientAuth);
    tls.clientAllowedSans = c.allowedSans;
    ASSERT_EQ(server.Start("127.0.0.1", 0, tls), "");
    // A null pointer stands for a client without a certificate. Options are made anew for each
    // fetch, so no certificate carries over to the next.
    const auto fetchWith = [&](const CertificateFiles* certificate) {
        FetchOptions options = Made().Trusting();
        if (certificate) {
            options.clientCertificate = certificate->cert;
            options.clientKey = certificate->key;
        }
        return Fetch(Https(server), options);
    };
    EXPECT_EQ(fetchWith(nullptr).status, c.none);
    EXPECT_EQ(fetchWith(&Made().Client()).status, c.known);
    EXPECT_EQ(fetchWith(&Made().Stranger()).status, c.stranger);
}

INSTANTIATE_TEST_SUITE_P(
    Types, ClientCertificateTest,
    ::testing::Values(ClientCase{"request", ClientAuth::RequestClientCert, 200, 200, 200},
                      ClientCase{"require_any", ClientAuth::RequireAnyClientCert, 403, 200, 200},
                      ClientCase{"verify_if_given", ClientAuth::VerifyClientCertIfGiven, 200, 200, 403},
                      ClientCase{"require_and_verify", ClientAuth::RequireAndVerifyClientCert, 403, 200, 403},
                      // The client's certificate names IP:127.0.0.1 only.
                      ClientCase{"allowed_san_named", ClientAuth::RequireAndVerifyClientCert, 403, 200, 403,
                                 {"prometheus.example", "127.0.0.1"}},
                      ClientCase{"allowed_san_not_named", ClientAuth::RequireAndVerifyClientCert, 403, 403, 403,
                                 {"prometheus.example", "127.0.0.2"}}),
    [](const auto& info) { return info.param.name; });

TEST_F(MetricsServerTlsTest, MinimumVersionIsKept) {
    TlsSettings tls = Made().Tls();
    tls.minVersion = "TLS13";
    MetricsServer server(NoUnits);
    ASSERT_EQ(server.Start("127.0.0.1", 0, tls), "");
    FetchOptions older = Made().Trusting();
    // Client and server now share no version, so the handshake fails and no status arrives. The
    // fetch without this cap shows that the certificate is not the cause.
    older.tlsAtMost12 = true;
    EXPECT_EQ(Fetch(Https(server), older).status, 0);
    EXPECT_EQ(Fetch(Https(server), Made().Trusting()).status, 200);
}

// As a reload does: users and TLS settings changed while the server runs, on the same port.
TEST_F(MetricsServerTlsTest, UsersAndTlsChangeWhileServing) {
    MetricsServer server(NoUnits);
    ASSERT_EQ(server.Start("127.0.0.1", 0), "");
    const int port = server.Port();
    EXPECT_EQ(Fetch(Http(server)).status, 200);

    server.SetBasicAuth(Made().Users("alice"));
    FetchOptions alice;
    alice.userPassword = "alice:right horse battery";
    EXPECT_EQ(Fetch(Http(server)).status, 401);
    EXPECT_EQ(Fetch(Http(server), alice).status, 200);
    // The new check replaces the old one entirely: alice, served a moment ago, must now get 401.
    server.SetBasicAuth(Made().Users("bob"));
    EXPECT_EQ(Fetch(Http(server), alice).status, 401);
    // An empty check turns authentication off again.
    server.SetBasicAuth({});
    EXPECT_EQ(Fetch(Http(server)).status, 200);

    ASSERT_EQ(server.ChangeTls(Made().Tls()), "");
    EXPECT_EQ(server.Port(), port);
    EXPECT_EQ(Fetch(Https(server), Made().Trusting()).status, 200);
    EXPECT_EQ(Fetch(Http(server)).status, 0);

    // The server's certificate with another certificate's key cannot form a pair, so ChangeTls()
    // must report an error and leave the working settings in place.
    TlsSettings mismatched = Made().Tls();
    mismatched.keyPem = Bytes(Made().Stranger().key);
    EXPECT_NE(server.ChangeTls(mismatched), "");
    EXPECT_EQ(Fetch(Https(server), Made().Trusting()).status, 200) << "the old settings serve on";

    // No settings at all means a return to plain HTTP on the same port.
    ASSERT_EQ(server.ChangeTls(std::nullopt), "");
    EXPECT_EQ(Fetch(Http(server)).status, 200);
}

}  // namespace
}  // namespace kx70
