#pragma once
// Checks that TLS files are what the server's TLS library (GnuTLS, through libmicrohttpd)
// will take, so that a wrong file is found when the settings are read rather than at the
// first handshake. Each returns "" when good, else GnuTLS's reason.
#include <string>

namespace kx70 {

// A PEM certificate (chain) and the PEM private key that belongs to its first certificate.
[[nodiscard]] std::string CheckCertificateAndKey(const std::string& certPem, const std::string& keyPem);

// PEM CA certificates to verify clients with: at least one.
[[nodiscard]] std::string CheckCaCertificates(const std::string& caPem);

// A GnuTLS priority string.
[[nodiscard]] std::string CheckTlsPriorities(const std::string& priorities);

}  // namespace kx70
