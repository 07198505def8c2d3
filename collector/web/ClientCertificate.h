#pragma once
// Whether a TLS client's certificate is what the web configuration asks: given when
// required, signed by one of the client CAs when it must be verified, and naming one of the
// allowed subject alternative names when client_allowed_sans lists any.
#include <gnutls/gnutls.h>

#include <string>
#include <vector>

#include "collector/web/WebConfig.h"

namespace kx70 {

struct ClientCertificateRule {
    ClientAuth clientAuth = ClientAuth::NoClientCert;
    std::vector<std::string> allowedSans;  // empty: any name
};

bool ClientCertificateAccepted(gnutls_session_t session, const ClientCertificateRule& rule);

// The certificate's DNS names, e-mail addresses, URIs and IP addresses (as inet_ntop writes
// them), as the toolkit compares them; empty when it is no certificate.
std::vector<std::string> SubjectAltNames(const gnutls_datum_t& derCertificate);

}  // namespace kx70
