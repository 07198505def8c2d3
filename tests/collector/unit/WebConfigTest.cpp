// The endpoint's web configuration file: good files and what they give, and each kind of bad
// file with the exact message. "%D" stands for the folder of the files, "%F" for the web
// configuration file's path. The certificates are made by openssl for the test.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "collector/LogFiles.h"
#include "collector/WebConfigFiles.h"
#include "collector/web/WebConfig.h"

namespace {

using kx70::ClientAuth;
using kx70::test::CertificateFolder;
using kx70::test::kHash;
using kx70::test::kTls;
using kx70::test::Replaced;
using kx70::WebConfig;

struct WebConfigCase {
    // Names the file written for the case and, through the name generators below, the gtest case:
    // only letters, digits and underscores, and unique within a suite, or gtest refuses it.
    std::string name;
    // The YAML text, with "%D" still in it; the test puts in the folder before writing the file.
    std::string file;
    std::string expected;  // the settings in short for good files, the message for bad ones
};

// Prints the name only, so that a failure's heading is not filled with the bytes of a whole file.
void PrintTo(const WebConfigCase& c, std::ostream* os) { *os << c.name; }


// Short names for the expected lines. The file's older spelling RequireClientCert has no value of
// its own here: it is read as RequireAnyClientCert and so shows as "require-any".
std::string AuthName(ClientAuth auth) {
    switch (auth) {
        case ClientAuth::NoClientCert: return "none";
        case ClientAuth::RequestClientCert: return "request";
        case ClientAuth::RequireAnyClientCert: return "require-any";
        case ClientAuth::VerifyClientCertIfGiven: return "verify-if-given";
        case ClientAuth::RequireAndVerifyClientCert: return "require-and-verify";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so that a
    // compiler can warn when a new one is not handled.
    return "?";
}

// The settings in one line. The PEM texts must be the files' bytes.
std::string Describe(const WebConfig& config) {
    std::string text;
    if (config.tls) {
        const kx70::TlsSettings& tls = *config.tls;
        // An empty maxVersion means no upper limit and leaves the end open, as in
        // "versions=TLS12..".
        text += "tls cert=" + tls.certFile + " key=" + tls.keyFile + " ca=" + tls.clientCaFile + " auth=" +
                AuthName(tls.clientAuth) + " versions=" + tls.minVersion + ".." + tls.maxVersion;
        // A mismatch is added to the text, so the comparison with the expected line fails by
        // itself. The CA file is compared only when one is named, as there is nothing to read
        // otherwise.
        if (tls.certPem != kx70::test::Bytes(tls.certFile) || tls.keyPem != kx70::test::Bytes(tls.keyFile) ||
            (!tls.clientCaFile.empty() && tls.clientCaPem != kx70::test::Bytes(tls.clientCaFile)))
            text += " (PEM not the files' contents)";
        // Joined by commas in the order kept in the settings, so a changed order of suites or
        // curves fails a case too.
        const auto list = [](const std::vector<std::string>& items) {
            std::string joined;
            for (const std::string& item : items) joined += (joined.empty() ? "" : ",") + item;
            return joined;
        };
        // From here on a setting is written only when it differs from its default, which keeps the
        // expected lines of the other cases short.
        if (!tls.cipherSuites.empty()) text += " suites=" + list(tls.cipherSuites);
        if (!tls.curves.empty()) text += " curves=" + list(tls.curves);
        // The server's order is the default, so only its opposite is named.
        if (!tls.preferServerCipherSuites) text += " client-order";
        if (!tls.clientAllowedSans.empty()) text += " sans=" + list(tls.clientAllowedSans);
    } else {
        text += "no tls";
    }
    text += "; users=";
    // The first seven characters of a bcrypt hash are its kind and cost, such as "$2y$10$"; that
    // is enough to tell the cases' hashes apart. Each user is followed by a blank, so expected
    // texts with users end in one or have it before the next ";".
    for (const auto& [user, hash] : config.basicAuthUsers) text += user + ":" + hash.substr(0, 7) + " ";
    // Names and values appear as the settings hold them, which lets a case see how the spelling in
    // the file was changed or kept.
    for (const auto& [name, value] : config.responseHeaders) text += "; " + name + "=" + value;
    return text;
}

// Shared by the suites Good and BadFile. Their files go into the same folder under the case's
// name, so a name used in both would write the same file twice.
class WebConfigTable : public ::testing::TestWithParam<WebConfigCase> {};

// One body serves both suites: an empty problem means the file was accepted. A bad file that is
// accepted fails too, since its settings are then compared with the expected message, and a good
// file that is refused has its message compared with the expected settings.
TEST_P(WebConfigTable, GivesTheSettingsOrTheExactProblem) {
    const WebConfigCase& c = GetParam();
    const std::string& folder = CertificateFolder();
    // Beside the certificates, because relative file names in the configuration are looked up from
    // the folder of the file that names them.
    const std::string path = folder + "/" + c.name + ".yml";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read below.
    std::ofstream(path, std::ios::binary) << Replaced(c.file, "%D", folder);

    WebConfig config;
    // A leftover user shows both halves of the contract: an accepted file replaces the old
    // settings entirely, a refused one leaves them as they were.
    config.basicAuthUsers = {{"left", "over"}};
    const std::string problem = kx70::ReadWebConfigFile(path, config);
    const std::string expected = Replaced(Replaced(c.expected, "%F", path), "%D", folder);
    if (problem.empty()) {
        EXPECT_EQ(Describe(config), expected);
    } else {
        EXPECT_EQ(problem, expected);
        // "over" is shorter than seven characters, so substr gives all of it.
        EXPECT_EQ(Describe(config), "no tls; users=left:over ") << "a refused file changes nothing";
    }
}

// The key list as the messages print it, in this order, after both "known:" and "supported:"; a
// newly supported key must be added here as well.
const std::string kTlsKeys = "cert_file, key_file, client_auth_type, client_ca_file, min_version, max_version, "
                             "cipher_suites, curve_preferences, prefer_server_cipher_suites, client_allowed_sans";
// What kTls alone gives: no CA, no client certificate, TLS 1.2 as the lowest version. It stops
// before "; users=" so that cases can put suites, curves and the like in between.
const std::string kGoodTls = "tls cert=%D/server.crt key=%D/server.key ca= auth=none versions=TLS12..";

// kHash.substr(4) drops "$2y$", so that the same hash can be given as $2b$ and $2a$ too. Users
// keep the order of the file, and the bare key 1 is taken as a text. A TLS section that is empty,
// or an empty map, means no TLS rather than missing files. Header names get their usual spelling,
// strict-transport-security becoming Strict-Transport-Security, while values stay as written. An
// absolute certificate path and a relative CA path may stand side by side.
INSTANTIATE_TEST_SUITE_P(
    Good, WebConfigTable,
    ::testing::Values(
        WebConfigCase{"empty_file", "", "no tls; users="},
        WebConfigCase{"comments_only", "# nothing yet\n---\n", "no tls; users="},
        WebConfigCase{"users_in_file_order",
                      "basic_auth_users:\n  zoe: " + kHash + "\n  adam: \"$2b$" + kHash.substr(4) + "\"\n  1: '$2a$" +
                          kHash.substr(4) + "'\n",
                      "no tls; users=zoe:$2y$10$ adam:$2b$10$ 1:$2a$10$ "},
        WebConfigCase{"relative_files_from_the_folder_of_the_file", kTls, kGoodTls + "; users="},
        WebConfigCase{"absolute_files_verified_clients_and_versions",
                      "tls_server_config:\n  cert_file: %D/server.crt\n  key_file: %D/server.key\n"
                      "  client_auth_type: RequireAndVerifyClientCert\n  client_ca_file: other.crt\n"
                      "  min_version: TLS13\n  max_version: TLS13\nbasic_auth_users:\n  prometheus: " + kHash + "\n",
                      "tls cert=%D/server.crt key=%D/server.key ca=%D/other.crt auth=require-and-verify "
                      "versions=TLS13..TLS13; users=prometheus:$2y$10$ "},
        WebConfigCase{"older_client_auth_name",
                      kTls + "  client_auth_type: RequireClientCert\n  client_ca_file: other.crt\n  min_version: TLS10\n",
                      "tls cert=%D/server.crt key=%D/server.key ca=%D/other.crt auth=require-any versions=TLS10..; users="},
        WebConfigCase{"request_without_ca", kTls + "  client_auth_type: RequestClientCert\n",
                      "tls cert=%D/server.crt key=%D/server.key ca= auth=request versions=TLS12..; users="},
        WebConfigCase{"empty_tls_section_is_no_tls", "tls_server_config:\nbasic_auth_users: {}\n", "no tls; users="},
        WebConfigCase{"empty_tls_map_is_no_tls", "tls_server_config: {}\n", "no tls; users="},
        WebConfigCase{"flow_style", "{tls_server_config: {cert_file: server.crt, key_file: server.key}}",
                      kGoodTls + "; users="},
        WebConfigCase{"suites_curves_and_client_order",
                      kTls + "  cipher_suites: [TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256, "
                             "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305]\n"
                             "  curve_preferences: [X25519, CurveP384]\n  prefer_server_cipher_suites: false\n",
                      kGoodTls + " suites=TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256,TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305 "
                                 "curves=X25519,CurveP384 client-order; users="},
        WebConfigCase{"allowed_sans",
                      kTls + "  client_auth_type: RequireAndVerifyClientCert\n  client_ca_file: other.crt\n"
                             "  client_allowed_sans: [prometheus.example, 127.0.0.1]\n",
                      "tls cert=%D/server.crt key=%D/server.key ca=%D/other.crt auth=require-and-verify "
                      "versions=TLS12.. sans=prometheus.example,127.0.0.1; users="},
        WebConfigCase{"response_headers",
                      "http_server_config:\n  http2: false\n  headers:\n    strict-transport-security: max-age=600\n"
                      "    X-Frame-Options: SAMEORIGIN\n    X-Content-Type-Options: nosniff\n",
                      "no tls; users=; Strict-Transport-Security=max-age=600; X-Frame-Options=SAMEORIGIN; "
                      "X-Content-Type-Options=nosniff"}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    BadFile, WebConfigTable,
    ::testing::Values(
        WebConfigCase{"not_yaml", "basic_auth_users:\n  a: [\n", "%F:3: bad YAML: end of sequence flow not found"},
        WebConfigCase{"alias_to_nothing", "basic_auth_users: *users\n",
                      "%F:1: bad YAML: the referenced anchor is not defined"},
        WebConfigCase{"two_documents", "basic_auth_users: {}\n---\nbasic_auth_users: {}\n",
                      "%F:3: more than one YAML document"},
        WebConfigCase{"not_a_map", "- tls_server_config\n",
                      "%F:1: expected keys such as tls_server_config and basic_auth_users"},
        WebConfigCase{"unknown_key", "basic_auth_users: {}\ntls_config: {}\n",
                      "%F:2: unknown key \"tls_config\" (known: tls_server_config, http_server_config, "
                      "basic_auth_users)"},
        WebConfigCase{"key_twice", "basic_auth_users: {}\n\nbasic_auth_users: {}\n",
                      "%F:3: \"basic_auth_users\" is given twice (first at line 1)"},
        WebConfigCase{"unsupported_rate_limit", "rate_limit:\n  interval: 1s\n",
                      "%F:1: rate_limit is not supported by kx70d"},
        WebConfigCase{"unsupported_tls_key", kTls + "  cert: inline\n",
                      "%F:4: tls_server_config: cert is not supported by kx70d (supported: " + kTlsKeys + ")"},
        WebConfigCase{"unknown_tls_key", kTls + "  certfile: x\n",
                      "%F:4: tls_server_config: unknown key \"certfile\" (known: " + kTlsKeys + ")"},
        WebConfigCase{"suite_of_tls13", kTls + "  cipher_suites: [TLS_AES_128_GCM_SHA256]\n",
                      "%F:4: tls_server_config: cipher_suites: \"TLS_AES_128_GCM_SHA256\" is no TLS 1.2 suite of "
                      "Go's that GnuTLS has (TLS 1.3's are always on)"},
        WebConfigCase{"suites_not_every_combination",
                      kTls + "  cipher_suites:\n    - TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256\n"
                             "    - TLS_RSA_WITH_AES_256_GCM_SHA384\n",
                      "%F:5: tls_server_config: cipher_suites: GnuTLS allows every combination of the key exchanges, "
                      "ciphers and MACs named, so TLS_RSA_WITH_AES_128_GCM_SHA256 must be named too"},
        WebConfigCase{"suites_not_a_list", kTls + "  cipher_suites: TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256\n",
                      "%F:4: tls_server_config: cipher_suites: expected a list of texts"},
        WebConfigCase{"curve_unknown", kTls + "  curve_preferences: [P256]\n",
                      "%F:4: tls_server_config: curve_preferences: \"P256\" is none of CurveP256, CurveP384, "
                      "CurveP521, X25519"},
        WebConfigCase{"prefer_not_a_flag", kTls + "  prefer_server_cipher_suites: maybe\n",
                      "%F:4: tls_server_config: prefer_server_cipher_suites: expected true or false"},
        WebConfigCase{"sans_without_verification", kTls + "  client_allowed_sans: [a.example]\n",
                      "%F:4: tls_server_config: client_allowed_sans needs client_auth_type RequireAndVerifyClientCert"},
        WebConfigCase{"http2_asked", "http_server_config:\n  http2: true\n",
                      "%F:2: http_server_config: http2: kx70d speaks HTTP/1.1 only"},
        WebConfigCase{"header_not_allowed", "http_server_config:\n  headers:\n    Set-Cookie: a=b\n",
                      "%F:3: http_server_config: headers: \"Set-Cookie\" is none of Strict-Transport-Security, "
                      "X-Content-Type-Options, X-Frame-Options, X-XSS-Protection, Content-Security-Policy"},
        WebConfigCase{"header_value_not_allowed", "http_server_config:\n  headers:\n    X-Frame-Options: allow\n",
                      "%F:3: http_server_config: headers: X-Frame-Options: \"allow\" is not a value kx70d sends "
                      "(allowed: deny, sameorigin)"},
        WebConfigCase{"header_value_on_two_lines",
                      "http_server_config:\n  headers:\n    Content-Security-Policy: \"a\\r\\nSet-Cookie: b\"\n",
                      "%F:3: http_server_config: headers: Content-Security-Policy: \"a\r\nSet-Cookie: b\" is not a "
                      "value kx70d sends"},
        WebConfigCase{"tls_key_twice", kTls + "  cert_file: other.crt\n",
                      "%F:4: tls_server_config: \"cert_file\" is given twice (first at line 2)"},
        WebConfigCase{"tls_not_a_map", "tls_server_config: yes\n",
                      "%F:1: tls_server_config: expected keys such as cert_file and key_file"},
        WebConfigCase{"file_name_not_a_text", "tls_server_config:\n  cert_file: [a]\n  key_file: server.key\n",
                      "%F:2: tls_server_config: cert_file: expected a text"},
        WebConfigCase{"cert_file_missing", "tls_server_config:\n  key_file: server.key\n",
                      "%F:1: tls_server_config: cert_file missing"},
        WebConfigCase{"key_file_empty", "tls_server_config:\n  cert_file: server.crt\n  key_file: ''\n",
                      "%F:1: tls_server_config: key_file missing"},
        WebConfigCase{"cert_file_absent", "tls_server_config:\n  cert_file: gone.crt\n  key_file: server.key\n",
                      "%F:2: tls_server_config: cert_file \"%D/gone.crt\": cannot read: No such file or directory"},
        WebConfigCase{"key_of_another_certificate", "tls_server_config:\n  cert_file: server.crt\n  key_file: other.key\n",
                      "%F:2: tls_server_config: cert_file \"%D/server.crt\" and key_file \"%D/other.key\" are not a "
                      "certificate and its key: The certificate and the given key do not match."},
        WebConfigCase{"key_given_as_certificate", "tls_server_config:\n  cert_file: server.key\n  key_file: server.key\n",
                      "%F:2: tls_server_config: cert_file \"%D/server.key\" and key_file \"%D/server.key\" are not a "
                      "certificate and its key: no \"-----BEGIN CERTIFICATE-----\" in the certificate file"},
        WebConfigCase{"certificate_given_as_key",
                      "tls_server_config:\n  cert_file: server.crt\n  key_file: server.crt\n",
                      "%F:2: tls_server_config: cert_file \"%D/server.crt\" and key_file \"%D/server.crt\" are not a "
                      "certificate and its key: no \"-----BEGIN ... PRIVATE KEY-----\" in the key file"},
        WebConfigCase{"client_auth_unknown", kTls + "  client_auth_type: Yes\n",
                      "%F:4: tls_server_config: client_auth_type \"Yes\" is none of NoClientCert, RequestClientCert, "
                      "RequireAnyClientCert, RequireClientCert, VerifyClientCertIfGiven, RequireAndVerifyClientCert"},
        WebConfigCase{"verify_without_ca", kTls + "  client_auth_type: VerifyClientCertIfGiven\n",
                      "%F:1: tls_server_config: client_ca_file missing: client_auth_type VerifyClientCertIfGiven "
                      "verifies client certificates against it"},
        WebConfigCase{"require_any_without_ca", kTls + "  client_auth_type: RequireAnyClientCert\n",
                      "%F:1: tls_server_config: client_ca_file missing: kx70d asks clients for the certificate that "
                      "RequireAnyClientCert needs only with the CAs of client_ca_file to name"},
        WebConfigCase{"ca_without_client_auth", kTls + "  client_ca_file: other.crt\n",
                      "%F:4: tls_server_config: client_ca_file is given but client_auth_type asks for no client "
                      "certificate"},
        WebConfigCase{"ca_file_without_certificate",
                      kTls + "  client_auth_type: RequireAndVerifyClientCert\n  client_ca_file: empty.crt\n",
                      "%F:5: tls_server_config: client_ca_file \"%D/empty.crt\" holds no CA certificates: no "
                      "certificate in it"},
        WebConfigCase{"min_version_spelt_otherwise", kTls + "  min_version: TLS1.2\n",
                      "%F:4: tls_server_config: min_version \"TLS1.2\" is none of TLS10, TLS11, TLS12, TLS13"},
        WebConfigCase{"max_before_min", kTls + "  min_version: TLS13\n  max_version: TLS12\n",
                      "%F:1: tls_server_config: max_version TLS12 is older than min_version TLS13"},
        WebConfigCase{"plain_password", "basic_auth_users:\n  alice: secret\n",
                      "%F:2: basic_auth_users: alice: not a bcrypt hash; give the password's bcrypt hash, as "
                      "htpasswd -nBC 10 alice prints it after the ':'"},
        WebConfigCase{"hash_missing", "basic_auth_users:\n  alice:\n",
                      "%F:2: basic_auth_users: alice: not a bcrypt hash; give the password's bcrypt hash, as "
                      "htpasswd -nBC 10 alice prints it after the ':'"},
        WebConfigCase{"hash_cost_too_low", "basic_auth_users:\n  alice: $2y$03$" + kHash.substr(7) + "\n",
                      "%F:2: basic_auth_users: alice: not a bcrypt hash; give the password's bcrypt hash, as "
                      "htpasswd -nBC 10 alice prints it after the ':'"},
        WebConfigCase{"hash_cut_short", "basic_auth_users:\n  alice: " + kHash.substr(0, 59) + "\n",
                      "%F:2: basic_auth_users: alice: not a bcrypt hash; give the password's bcrypt hash, as "
                      "htpasswd -nBC 10 alice prints it after the ':'"},
        WebConfigCase{"hash_of_another_kind", "basic_auth_users:\n  alice: $2x$10$" + kHash.substr(7) + "\n",
                      "%F:2: basic_auth_users: alice: not a bcrypt hash; give the password's bcrypt hash, as "
                      "htpasswd -nBC 10 alice prints it after the ':'"},
        WebConfigCase{"user_twice", "basic_auth_users:\n  alice: " + kHash + "\n  alice: " + kHash + "\n",
                      "%F:3: basic_auth_users: \"alice\" is given twice (first at line 2)"},
        WebConfigCase{"user_name_with_colon", "basic_auth_users:\n  'a:b': " + kHash + "\n",
                      "%F:2: basic_auth_users: user name \"a:b\" holds a ':', which basic auth cannot send"},
        WebConfigCase{"users_not_a_map", "basic_auth_users: [alice]\n",
                      "%F:1: basic_auth_users: expected user names, each with a bcrypt hash"}),
    [](const auto& info) { return info.param.name; });

// These files stand outside the table: one is never written, the other would be too long to spell
// out as a case.
TEST(WebConfigFile, AbsentOrOversizedFileIsRefused) {
    kx70::test::TemporaryFolder folder;
    const std::string path = folder.Path() + "/web.yml";
    WebConfig config;
    EXPECT_EQ(kx70::ReadWebConfigFile(path, config), path + ": cannot read: No such file or directory");
    // The filler is a YAML comment, so the file would be valid if read; only its size can be the
    // reason for the refusal. The first line alone puts it 21 bytes over the limit.
    std::ofstream(path) << "basic_auth_users: {}\n" << std::string(kx70::kMaxWebConfigFileBytes, '#');
    EXPECT_EQ(kx70::ReadWebConfigFile(path, config), path + ": larger than 1024 KiB");
}

// GnuTLS reads a priority string from left to right: each "-...-ALL" empties a group and the "+"
// items behind it fill it again, so the order of the parts matters as much as their presence. The
// same settings object is changed step by step, each check building on the one before.
TEST(WebConfigFile, PrioritiesAllowExactlyTheVersionsAndSuitesAsked) {
    // By default: forward secrecy and authenticated encryption only, the server's order first.
    const std::string defaultSuites = ":-KX-ALL:+ECDHE-ECDSA:+ECDHE-RSA:-CIPHER-ALL:+AES-128-GCM:+AES-256-GCM"
                                      ":+CHACHA20-POLY1305:-MAC-ALL:+AEAD:%SERVER_PRECEDENCE";
    // Untouched settings mean TLS 1.2 as the lowest version and no highest one, which gives 1.3
    // and 1.2, the newest first.
    kx70::TlsSettings tls;
    EXPECT_EQ(kx70::TlsPriorities(tls), "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2" + defaultSuites);
    // Both ends of the range are included: TLS10 to TLS11 gives 1.1 and 1.0 and nothing newer. The
    // suites do not depend on the versions, so the default ones follow unchanged.
    tls.minVersion = "TLS10";
    tls.maxVersion = "TLS11";
    EXPECT_EQ(kx70::TlsPriorities(tls), "NORMAL:-VERS-ALL:+VERS-TLS1.1:+VERS-TLS1.0" + defaultSuites);
    // Equal ends leave exactly one version.
    tls.minVersion = tls.maxVersion = "TLS13";
    EXPECT_EQ(kx70::TlsPriorities(tls), "NORMAL:-VERS-ALL:+VERS-TLS1.3" + defaultSuites);
    tls.minVersion = "TLS12";
    // An empty highest version opens the range again, up to TLS 1.3.
    tls.maxVersion.clear();
    // Two key exchanges with one cipher and one MAC: the shared parts are written once, and 2 x 1
    // x 1 combinations are exactly the two suites named, so nothing else is let in.
    tls.cipherSuites = {"TLS_RSA_WITH_AES_128_CBC_SHA", "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA"};
    // Only with curves given is the group list emptied and filled again, in their order; the
    // default strings above have no GROUP part and keep those of NORMAL. GnuTLS calls CurveP384
    // SECP384R1.
    tls.curves = {"CurveP384", "X25519"};
    // Leaves %SERVER_PRECEDENCE off the end, so the client's order counts.
    tls.preferServerCipherSuites = false;
    // Named suites replace the default key exchanges, ciphers and MACs altogether: neither
    // ECDHE-ECDSA nor AEAD is left in the string.
    EXPECT_EQ(kx70::TlsPriorities(tls), "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2:-KX-ALL:+RSA:+ECDHE-RSA"
                                        ":-CIPHER-ALL:+AES-128-CBC:-MAC-ALL:+SHA1:-GROUP-ALL:+GROUP-SECP384R1:+GROUP-X25519");
}

}  // namespace
