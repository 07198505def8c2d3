/*
 * Decides whether a TLS client meets the configured certificate rule. ClientCertificateAccepted
 * settles the modes that need no certificate first, then asks whether one was sent, whether it
 * verifies, and last whether its names are allowed. SubjectAltNames and AddressText turn the names
 * of the client's own certificate into text for that last step, where one match is enough.
 */
#include "collector/web/ClientCertificate.h"

#include <arpa/inet.h>
#include <gnutls/x509.h>

#include <algorithm>
#include <array>
#include <memory>

namespace kx70 {
namespace {

// A verified certificate is the client CA's word, but its names are still bounded.
constexpr unsigned kMaxNamesRead = 256;

struct CertificateFree {
    void operator()(gnutls_x509_crt_t certificate) const { gnutls_x509_crt_deinit(certificate); }
};

// A certificate holds an IP name as raw bytes, 4 for IPv4 and 16 for IPv6, so it has to become
// text before it can equal an entry of allowedSans.
std::string AddressText(const char* bytes, std::size_t size) {
    std::array<char, INET6_ADDRSTRLEN> text{};
    if (size != 4 && size != 16) return {};
    const int family = size == 4 ? AF_INET : AF_INET6;
    if (::inet_ntop(family, bytes, text.data(), text.size()) == nullptr) return {};
    return text.data();
}

}  // namespace

std::vector<std::string> SubjectAltNames(const gnutls_datum_t& derCertificate) {
    gnutls_x509_crt_t raw = nullptr;
    if (gnutls_x509_crt_init(&raw) != GNUTLS_E_SUCCESS) return {};
    // Owned from here on, so the return after a failed import frees it too.
    const std::unique_ptr<std::remove_pointer_t<gnutls_x509_crt_t>, CertificateFree> certificate(raw);
    if (gnutls_x509_crt_import(raw, &derCertificate, GNUTLS_X509_FMT_DER) != GNUTLS_E_SUCCESS) return {};
    std::vector<std::string> names;
    std::array<char, 1024> name{};
    for (unsigned index = 0; index < kMaxNamesRead; ++index) {
        // Set anew for each name: the call takes the buffer's room in size and leaves the name's
        // length there.
        std::size_t size = name.size();
        const int type = gnutls_x509_crt_get_subject_alt_name(raw, index, name.data(), &size, nullptr);
        if (type == GNUTLS_E_REQUESTED_DATA_NOT_AVAILABLE) break;
        if (type == GNUTLS_SAN_IPADDRESS)
            names.push_back(AddressText(name.data(), size));
        else if (type == GNUTLS_SAN_DNSNAME || type == GNUTLS_SAN_RFC822NAME || type == GNUTLS_SAN_URI)
            names.emplace_back(name.data(), size);
        // Other kinds, and names longer than the buffer, name nothing the toolkit compares.
    }
    return names;
}

bool ClientCertificateAccepted(gnutls_session_t session, const ClientCertificateRule& rule) {
    const ClientAuth clientAuth = rule.clientAuth;
    if (clientAuth == ClientAuth::NoClientCert || clientAuth == ClientAuth::RequestClientCert) return true;
    if (session == nullptr) return false;
    unsigned count = 0;
    const gnutls_datum_t* chain = gnutls_certificate_get_peers(session, &count);
    // Without a certificate only the two Require modes refuse; any other mode that gets this far
    // lets the client in, and allowedSans is not consulted.
    if (chain == nullptr || count == 0)
        return clientAuth != ClientAuth::RequireAnyClientCert && clientAuth != ClientAuth::RequireAndVerifyClientCert;
    if (clientAuth == ClientAuth::RequireAnyClientCert) return true;
    unsigned status = 0;
    // The return code tells only whether the check could run; the verdict on the chain is in
    // status, where any bit set means it was not accepted.
    if (gnutls_certificate_verify_peers2(session, &status) != GNUTLS_E_SUCCESS || status != 0) return false;
    if (rule.allowedSans.empty()) return true;
    // The first certificate of the chain is the client's own; the rest are its issuers. If no
    // names can be read from it, nothing matches and the client is refused.
    const std::vector<std::string> names = SubjectAltNames(chain[0]);
    return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
        return std::find(rule.allowedSans.begin(), rule.allowedSans.end(), name) != rule.allowedSans.end();
    });
}

}  // namespace kx70
