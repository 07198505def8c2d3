#pragma once
// Web configuration files for the tests: a folder with certificates made by openssl, a
// bcrypt hash, and the TLS section that names the folder's server certificate.
#include <fstream>
#include <memory>
#include <string>

#include "support/EndpointCredentials.h"
#include "support/TemporaryFolder.h"

namespace kx70::test {

inline const std::string kHash = "$2y$10$zbgKW0DOcUthZOrfD/xY0eqWpvRY5TE2YQKLU1/A4x9vg5rZs6B9C";
inline const std::string kTls = "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n";

// A folder with two certificates and their keys, made once for the whole test program.
inline const std::string& CertificateFolder() {
    static const auto folder = [] {
        auto made = std::make_unique<kx70::test::TemporaryFolder>();
        kx70::test::MakeCertificate(made->Path(), "server");
        kx70::test::MakeCertificate(made->Path(), "other");
        std::ofstream(made->Path() + "/empty.crt");
        return made;
    }();
    return folder->Path();
}

// text with every pattern in it replaced by by.
inline std::string Replaced(std::string text, const std::string& pattern, const std::string& by) {
    for (auto at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at + by.size()))
        text.replace(at, pattern.size(), by);
    return text;
}

}  // namespace kx70::test
