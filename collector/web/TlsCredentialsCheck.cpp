/*
 * Tries certificates, keys, CAs and priority strings out on throwaway GnuTLS objects and turns a
 * failure into its text. Nothing loaded here is kept: the credentials are freed when each check
 * returns, and only the message goes to the caller.
 */
#include "collector/web/TlsCredentialsCheck.h"

#include <gnutls/gnutls.h>
#include <memory>

namespace kx70 {

namespace {

struct CredentialsFree {
    void operator()(gnutls_certificate_credentials_t credentials) const {
        gnutls_certificate_free_credentials(credentials);
    }
};
using Credentials = std::unique_ptr<std::remove_pointer_t<gnutls_certificate_credentials_t>, CredentialsFree>;

// The data GnuTLS reads from; it only reads through it.
gnutls_datum_t Datum(const std::string& text) {
    // Borrows the text without copying, so the string must outlive the datum and the call that
    // reads it.
    return {reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())), static_cast<unsigned int>(text.size())};
}

Credentials NewCredentials() {
    gnutls_certificate_credentials_t credentials = nullptr;
    if (gnutls_certificate_allocate_credentials(&credentials) != GNUTLS_E_SUCCESS) return nullptr;
    return Credentials(credentials);
}

}  // namespace

std::string CheckCertificateAndKey(const std::string& certPem, const std::string& keyPem) {
    // GnuTLS would only say "Base64 decoding error." for a file of another kind.
    if (certPem.find("-----BEGIN CERTIFICATE-----") == std::string::npos)
        return "no \"-----BEGIN CERTIFICATE-----\" in the certificate file";
    // Matched without its beginning, since the label varies: "BEGIN PRIVATE KEY", "BEGIN RSA
    // PRIVATE KEY" and "BEGIN EC PRIVATE KEY" all pass.
    if (keyPem.find("PRIVATE KEY-----") == std::string::npos)
        return "no \"-----BEGIN ... PRIVATE KEY-----\" in the key file";
    const Credentials credentials = NewCredentials();
    if (!credentials) return "out of memory";
    const gnutls_datum_t cert = Datum(certPem);
    const gnutls_datum_t key = Datum(keyPem);
    // Parses both texts and also fails when the key does not belong to the certificate. No
    // password is passed, so an encrypted key is refused.
    const int result = gnutls_certificate_set_x509_key_mem2(credentials.get(), &cert, &key, GNUTLS_X509_FMT_PEM,
                                                            nullptr, 0);
    return result < 0 ? gnutls_strerror(result) : std::string();
}

std::string CheckCaCertificates(const std::string& caPem) {
    const Credentials credentials = NewCredentials();
    if (!credentials) return "out of memory";
    const gnutls_datum_t ca = Datum(caPem);
    const int result = gnutls_certificate_set_x509_trust_mem(credentials.get(), &ca, GNUTLS_X509_FMT_PEM);
    // The call returns how many certificates it took, so 0 is no GnuTLS error and needs a message
    // of its own.
    if (result < 0) return gnutls_strerror(result);
    return result == 0 ? "no certificate in it" : std::string();
}

std::string CheckTlsPriorities(const std::string& priorities) {
    gnutls_priority_t cache = nullptr;
    const int result = gnutls_priority_init(&cache, priorities.c_str(), nullptr);
    if (result < 0) return gnutls_strerror(result);
    // Reached only after a successful init; a failed one leaves nothing to release.
    gnutls_priority_deinit(cache);
    return {};
}

}  // namespace kx70
