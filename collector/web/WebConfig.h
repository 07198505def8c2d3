#pragma once
// The endpoint's web configuration file, in the Prometheus exporter toolkit's format, so that
// operators' files and habits carry over (--web.config.file FILE):
//
//   tls_server_config:
//     cert_file: server.crt            # relative to this file's folder
//     key_file: server.key
//     client_auth_type: RequireAndVerifyClientCert   # default NoClientCert
//     client_ca_file: clients-ca.crt   # needed by RequireAny* and Verify*
//     min_version: TLS12               # TLS10..TLS13, default TLS12
//     max_version: TLS13               # default: none
//     cipher_suites: [TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256, ...]   # Go's names; default below
//     curve_preferences: [X25519, CurveP256]                        # Go's names, in that order
//     prefer_server_cipher_suites: true                             # the default
//     client_allowed_sans: [prometheus.example]   # with RequireAndVerifyClientCert
//   http_server_config:
//     headers: {Strict-Transport-Security: max-age=31536000}       # added to every answer
//   basic_auth_users:
//     prometheus: $2y$10$...           # bcrypt hashes only
//
// Without cipher_suites only suites with forward secrecy and authenticated encryption are
// offered (ECDHE with AES-GCM or ChaCha20-Poly1305), as the toolkit's Go default. GnuTLS
// takes key exchanges, ciphers and MACs as three lists and allows every combination of
// them, so a cipher_suites list must hold every combination of the parts it names (it is
// refused with the one missing named otherwise); under TLS 1.3 its ciphers are used too.
//
// Every key is checked: an unknown key, a key given twice and a toolkit key that kx70d does
// not support are refused with the key named. An empty tls_server_config means no TLS, as in
// the toolkit; otherwise cert_file and key_file are both needed. The certificate, key and CA
// files are read and checked with GnuTLS as the file is read, so a bad one is a bad setting
// at start and under --check-config, not a failed handshake later.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kx70 {

// The file is read whole; a larger one is no web configuration. Certificate, key and CA files
// have the same bound.
inline constexpr std::size_t kMaxWebConfigFileBytes = 1024 * 1024;

// The toolkit's client_auth_type values, as Go's crypto/tls names them.
enum class ClientAuth { NoClientCert, RequestClientCert, RequireAnyClientCert, VerifyClientCertIfGiven, RequireAndVerifyClientCert };

struct TlsSettings {
    std::string certFile, keyFile, clientCaFile;  // as resolved: relative to the web configuration file's folder
    std::string certPem, keyPem, clientCaPem;     // their contents, read and checked with the file
    ClientAuth clientAuth = ClientAuth::NoClientCert;
    std::string minVersion = "TLS12";  // TLS10, TLS11, TLS12 or TLS13
    std::string maxVersion;            // the same; empty: the newest GnuTLS knows
    std::vector<std::string> cipherSuites;    // Go's names as given; empty: the default
    std::vector<std::string> curves;          // Go's names, most wanted first; empty: GnuTLS's
    bool preferServerCipherSuites = true;
    std::vector<std::string> clientAllowedSans;  // empty: any verified client certificate
};

// Headers the toolkit lets http_server_config add to every answer.
using ResponseHeaders = std::vector<std::pair<std::string, std::string>>;

struct WebConfig {
    std::optional<TlsSettings> tls;
    std::vector<std::pair<std::string, std::string>> basicAuthUsers;  // user name, bcrypt hash, in file order
    ResponseHeaders responseHeaders;
};

// Reads and checks the file into config. "" when good, else "FILE: what is wrong", or
// "FILE:LINE: what is wrong" where the problem has a line.
[[nodiscard]] std::string ReadWebConfigFile(const std::string& path, WebConfig& config);

// The same, for content already read; path names it in messages and anchors relative paths.
[[nodiscard]] std::string ReadWebConfigText(const std::string& path, const std::string& content, WebConfig& config);

// Reads the settings' certificate, key and client CA files again into tls, as certificate
// managers renew them in place. "" when they read and check as good (changed or not); else
// what is wrong, and tls is as it was.
std::string ReadTlsFilesAgain(TlsSettings& tls);

// The GnuTLS priority string that allows exactly the settings' TLS versions, suites and
// curves, for the server's TLS sessions.
std::string TlsPriorities(const TlsSettings& tls);

}  // namespace kx70
