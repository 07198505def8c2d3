// kx70d's TLS through the real program and openssl s_client: which suites a client can
// get, by default and as the web configuration names them, and a certificate renewed on
// disk served within seconds, without a signal.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "collector/Kx70dProcess.h"
#include "support/EndpointCredentials.h"
#include "support/HttpFetch.h"
#include "support/TemporaryFolder.h"

namespace {

using namespace kx70::test;

// What openssl s_client got from kx70d: whether the handshake ended well, and its words.
struct Handshake {
    bool established = false;
    std::string told;
};

// One handshake with openssl's options, ended as soon as it is done (no input).
Handshake OpensslHandshake(int port, const std::vector<std::string>& options) {
    std::string command = "exec /usr/bin/openssl s_client -brief -connect 127.0.0.1:" + std::to_string(port);
    for (const std::string& option : options) command += " " + option;
    ChildProcess client("/bin/sh", {"-c", command + " </dev/null"});
    const std::optional<int> status = client.WaitForExit(10s);
    return {status == 0 && client.Err().find("CONNECTION ESTABLISHED") != std::string::npos,
            client.Out() + client.Err()};
}

struct SuiteCase {
    std::string name;
    std::string tlsLines;  // added to tls_server_config
    std::vector<std::string> clientOptions;
    bool established;
    std::string negotiated;  // what -brief names when established, as "Ciphersuite: X"
};

void PrintTo(const SuiteCase& c, std::ostream* os) { *os << c.name; }

class Kx70dTlsSuites : public ::testing::TestWithParam<SuiteCase> {};

TEST_P(Kx70dTlsSuites, AreOfferedAsTheWebConfigurationSays) {
    const SuiteCase& c = GetParam();
    TemporaryFolder folder;
    const CertificateFiles certificate = MakeCertificate(folder.Path(), "kx70d");
    const std::string web = folder.Path() + "/web.yml";
    std::ofstream(web) << "tls_server_config:\n  cert_file: " << certificate.cert << "\n  key_file: "
                       << certificate.key << "\n" << c.tlsLines;
    Kx70dRun run(1, 0, std::nullopt, {"--web.config.file", web});
    const Handshake handshake = OpensslHandshake(run.MetricsPort(), c.clientOptions);
    EXPECT_EQ(handshake.established, c.established) << handshake.told;
    if (c.established) {
        EXPECT_NE(handshake.told.find(c.negotiated), std::string::npos) << handshake.told;
    }
    ExpectStopsCleanly(run);
}


std::vector<std::string> Tls12With(const std::string& cipher) { return {"-tls1_2", "-cipher", cipher}; }

INSTANTIATE_TEST_SUITE_P(
    Rows, Kx70dTlsSuites,
    ::testing::Values(
        SuiteCase{"default_refuses_static_rsa", "", Tls12With("AES128-SHA:AES256-GCM-SHA384"), false, ""},
        SuiteCase{"default_refuses_cbc", "", Tls12With("ECDHE-RSA-AES128-SHA:ECDHE-RSA-AES256-SHA384"), false, ""},
        SuiteCase{"default_accepts_ecdhe_aes_gcm", "", Tls12With("ECDHE-RSA-AES128-GCM-SHA256"), true,
                  "Ciphersuite: ECDHE-RSA-AES128-GCM-SHA256"},
        SuiteCase{"default_accepts_ecdhe_chacha20", "", Tls12With("ECDHE-RSA-CHACHA20-POLY1305"), true,
                  "Ciphersuite: ECDHE-RSA-CHACHA20-POLY1305"},
        SuiteCase{"default_accepts_tls13", "", {"-tls1_3"}, true, "Protocol version: TLSv1.3"},
        SuiteCase{"named_suite_only", "  cipher_suites: [TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384]\n",
                  Tls12With("ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-CHACHA20-POLY1305"), false, ""},
        SuiteCase{"named_suite_served", "  cipher_suites: [TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384]\n",
                  Tls12With("ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384"), true,
                  "Ciphersuite: ECDHE-RSA-AES256-GCM-SHA384"},
        SuiteCase{"named_cbc_suite_served", "  cipher_suites: [TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA]\n",
                  Tls12With("ECDHE-RSA-AES128-SHA"), true, "Ciphersuite: ECDHE-RSA-AES128-SHA"},
        SuiteCase{"server_order_by_default",
                  "  cipher_suites: [TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384, TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256]\n",
                  Tls12With("ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384"), true,
                  "Ciphersuite: ECDHE-RSA-AES256-GCM-SHA384"},
        SuiteCase{"curve_not_named_refused", "  curve_preferences: [CurveP384]\n  max_version: TLS12\n",
                  {"-tls1_2", "-curves", "X25519"}, false, ""},
        SuiteCase{"curve_named_served", "  curve_preferences: [CurveP384]\n  max_version: TLS12\n",
                  {"-tls1_2", "-curves", "X25519:P-384"}, true, "Server Temp Key: ECDH, secp384r1"}),
    [](const auto& info) { return info.param.name; });

// The certificate files replaced in place while kx70d serves: a key that is not the new
// certificate's changes nothing (the old certificate is still served and the journal says
// why); the right pair is served within seconds, with no signal.
TEST(Kx70dTlsRenewal, ARenewedCertificateIsServedWithinSecondsAndABadPairChangesNothing) {
    TemporaryFolder folder;
    const CertificateFiles first = MakeCertificate(folder.Path(), "first");
    const CertificateFiles second = MakeCertificate(folder.Path(), "second");
    const std::string servedCert = folder.Path() + "/served.crt", servedKey = folder.Path() + "/served.key";
    namespace fs = std::filesystem;
    fs::copy_file(first.cert, servedCert);
    fs::copy_file(first.key, servedKey);
    const std::string web = folder.Path() + "/web.yml";
    std::ofstream(web) << "tls_server_config:\n  cert_file: served.crt\n  key_file: served.key\n";
    Kx70dRun run(1, 0, std::nullopt, {"--web.config.file", web});
    const auto servedBy = [&](const std::string& trusted) {
        FetchOptions options;
        options.caFile = trusted;
        options.timeoutMs = 2000;
        return Fetch("https://127.0.0.1:" + std::to_string(run.MetricsPort()) + "/metrics", options).status == 200;
    };
    ASSERT_TRUE(servedBy(first.cert));

    // A new certificate beside the old key: refused, told, the first one still served.
    fs::copy_file(second.cert, servedCert, fs::copy_options::overwrite_existing);
    ASSERT_TRUE(run.Process().WaitForErr("TLS files changed, the running certificate stays", 10s))
        << run.Process().Err();
    EXPECT_TRUE(servedBy(first.cert));
    EXPECT_FALSE(servedBy(second.cert));

    fs::copy_file(second.key, servedKey, fs::copy_options::overwrite_existing);
    const auto renewed = Clock::now();
    bool served = false;
    while (!served && Clock::now() < renewed + 10s) served = servedBy(second.cert);
    EXPECT_TRUE(served) << run.Process().Err();
    EXPECT_LT(Clock::now() - renewed, 8s);
    EXPECT_TRUE(run.Process().WaitForErr("TLS certificate files renewed: served from now on", 5s));
    EXPECT_FALSE(servedBy(first.cert));
    ExpectStopsCleanly(run);
}

}  // namespace
