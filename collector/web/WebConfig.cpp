/*
 * Turns the YAML web configuration into a WebConfig, and its TLS settings into a GnuTLS priority
 * string. ReadWebConfigFile loads the text and ReadWebConfigText parses it through
 * WebConfigReader, whose methods throw a Refusal at the first problem, which becomes the returned
 * message. The tables translate the configuration's names into GnuTLS's and serve both the
 * validation and TlsPriorities. Results are built in a local object and moved to the caller only
 * when everything has passed, also in ReadTlsFilesAgain, which reloads just the PEM files of
 * settings read earlier.
 */
#include "collector/web/WebConfig.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <set>
#include <string_view>
#include <yaml-cpp/yaml.h>

#include "collector/web/TlsCredentialsCheck.h"
#include "core/AsciiCase.h"
#include "platform/SmallFile.h"

namespace kx70 {

namespace {

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Separates with ", " from the second name on: "cert_file" and "key_file" give "cert_file,
// key_file".
std::string Joined(const std::vector<std::string_view>& names) {
    std::string text;
    for (const std::string_view name : names) text += (text.empty() ? "" : ", ") + std::string(name);
    return text;
}

// The order matters where two names share a value: clientAuthName returns the first match, so the
// current name must stand before the older one.
constexpr std::array<std::pair<std::string_view, ClientAuth>, 6> kClientAuthNames{{
    {"NoClientCert", ClientAuth::NoClientCert},
    {"RequestClientCert", ClientAuth::RequestClientCert},
    {"RequireAnyClientCert", ClientAuth::RequireAnyClientCert},
    {"RequireClientCert", ClientAuth::RequireAnyClientCert},  // the toolkit's older name
    {"VerifyClientCertIfGiven", ClientAuth::VerifyClientCertIfGiven},
    {"RequireAndVerifyClientCert", ClientAuth::RequireAndVerifyClientCert},
}};

// The toolkit's names, oldest first, and GnuTLS's.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kTlsVersions{{
    {"TLS10", "VERS-TLS1.0"},
    {"TLS11", "VERS-TLS1.1"},
    {"TLS12", "VERS-TLS1.2"},
    {"TLS13", "VERS-TLS1.3"},
}};

// Go's TLS 1.2 suites that GnuTLS has, each as GnuTLS's key exchange, cipher and MAC.
struct CipherSuite {
    // goName is what the configuration is matched against; the other three are keywords that
    // TlsPriorities puts into the priority string as they stand. Suites with authenticated
    // encryption have no separate MAC and carry "AEAD" in its place.
    std::string_view goName, keyExchange, cipher, mac;
};
// The size must match the rows: a larger one would leave a suite whose names are all empty at the
// end. UnnamedCombination reports the first fitting row, so the order also decides which suite its
// message names.
constexpr std::array<CipherSuite, 19> kCipherSuites{{
    {"TLS_RSA_WITH_3DES_EDE_CBC_SHA", "RSA", "3DES-CBC", "SHA1"},
    {"TLS_RSA_WITH_AES_128_CBC_SHA", "RSA", "AES-128-CBC", "SHA1"},
    {"TLS_RSA_WITH_AES_256_CBC_SHA", "RSA", "AES-256-CBC", "SHA1"},
    {"TLS_RSA_WITH_AES_128_CBC_SHA256", "RSA", "AES-128-CBC", "SHA256"},
    {"TLS_RSA_WITH_AES_128_GCM_SHA256", "RSA", "AES-128-GCM", "AEAD"},
    {"TLS_RSA_WITH_AES_256_GCM_SHA384", "RSA", "AES-256-GCM", "AEAD"},
    {"TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA", "ECDHE-ECDSA", "AES-128-CBC", "SHA1"},
    {"TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA", "ECDHE-ECDSA", "AES-256-CBC", "SHA1"},
    {"TLS_ECDHE_RSA_WITH_3DES_EDE_CBC_SHA", "ECDHE-RSA", "3DES-CBC", "SHA1"},
    {"TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA", "ECDHE-RSA", "AES-128-CBC", "SHA1"},
    {"TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA", "ECDHE-RSA", "AES-256-CBC", "SHA1"},
    {"TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA256", "ECDHE-ECDSA", "AES-128-CBC", "SHA256"},
    {"TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA256", "ECDHE-RSA", "AES-128-CBC", "SHA256"},
    {"TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", "ECDHE-RSA", "AES-128-GCM", "AEAD"},
    {"TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", "ECDHE-ECDSA", "AES-128-GCM", "AEAD"},
    {"TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384", "ECDHE-RSA", "AES-256-GCM", "AEAD"},
    {"TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384", "ECDHE-ECDSA", "AES-256-GCM", "AEAD"},
    {"TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256", "ECDHE-RSA", "CHACHA20-POLY1305", "AEAD"},
    {"TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256", "ECDHE-ECDSA", "CHACHA20-POLY1305", "AEAD"},
}};

// Go's shorter names of the two ChaCha20 suites.
std::string_view CanonicalSuiteName(std::string_view name) {
    // Returns a literal or the argument itself, so the view lives as long as the text passed in.
    if (name == "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305") return "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256";
    if (name == "TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305") return "TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256";
    return name;
}

// The pointer leads into the constant table, so it stays valid and is not to be freed; null means
// that the name is unknown in both its long and its short form.
const CipherSuite* SuiteNamed(std::string_view name) {
    const std::string_view canonical = CanonicalSuiteName(name);
    const auto found = std::find_if(kCipherSuites.begin(), kCipherSuites.end(),
                                    [&](const CipherSuite& suite) { return suite.goName == canonical; });
    return found == kCipherSuites.end() ? nullptr : &*found;
}

// Forward secrecy and authenticated encryption only, as Go's default.
constexpr std::array<std::string_view, 6> kDefaultCipherSuites{
    "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256",       "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256",
    "TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384",       "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384",
    "TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256", "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256",
};

constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kCurves{{
    {"CurveP256", "GROUP-SECP256R1"},
    {"CurveP384", "GROUP-SECP384R1"},
    {"CurveP521", "GROUP-SECP521R1"},
    {"X25519", "GROUP-X25519"},
}};

// Each part once, in the order first named.
void AddOnce(std::vector<std::string_view>& parts, std::string_view part) {
    // Order is kept because it ends up in the priority string, where GnuTLS takes earlier entries
    // as preferred.
    if (std::find(parts.begin(), parts.end(), part) == parts.end()) parts.push_back(part);
}

// What a set of suites breaks down to. The views point into kCipherSuites, not into the names the
// parts were derived from, so they outlive the configuration's strings.
struct SuiteParts {
    std::vector<std::string_view> keyExchanges, ciphers, macs;
};

// A template because the defaults are an array of views and the configured names a vector of
// strings. Unknown names are skipped silently here; readSuites refuses them before it relies on
// the result. The six default suites give two key exchanges, three ciphers and one MAC, and 2 x 3
// x 1 is exactly those six.
template <typename Names>
SuiteParts PartsOf(const Names& names) {
    SuiteParts parts;
    for (const auto& name : names) {
        const CipherSuite* suite = SuiteNamed(name);
        if (suite == nullptr) continue;
        AddOnce(parts.keyExchanges, suite->keyExchange);
        AddOnce(parts.ciphers, suite->cipher);
        AddOnce(parts.macs, suite->mac);
    }
    return parts;
}

// A suite that GnuTLS would allow from the named ones' parts, but that is not named; "" when
// there is none.
std::string UnnamedCombination(const std::vector<std::string>& names) {
    // GnuTLS switches key exchanges, ciphers and MACs separately, so two suites can let in more.
    // TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256 and TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384 give two
    // key exchanges, two ciphers and one MAC, hence four suites; the first unnamed one in the
    // table, TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256, is returned.
    const SuiteParts parts = PartsOf(names);
    for (const CipherSuite& suite : kCipherSuites) {
        const auto in = [](const std::vector<std::string_view>& list, std::string_view part) {
            return std::find(list.begin(), list.end(), part) != list.end();
        };
        if (!in(parts.keyExchanges, suite.keyExchange) || !in(parts.ciphers, suite.cipher) || !in(parts.macs, suite.mac))
            continue;
        // Compared by canonical name, or a ChaCha20 suite given by its shorter name would be
        // reported as not named.
        const bool named = std::any_of(names.begin(), names.end(),
                                       [&](const std::string& name) { return CanonicalSuiteName(name) == suite.goName; });
        if (!named) return std::string(suite.goName);
    }
    return {};
}

// The headers the toolkit lets an operator add, with the values it allows ("": any).
constexpr std::array<std::pair<std::string_view, std::array<std::string_view, 2>>, 5> kResponseHeaders{{
    {"Strict-Transport-Security", {"", ""}},
    {"X-Content-Type-Options", {"nosniff", ""}},
    {"X-Frame-Options", {"deny", "sameorigin"}},
    {"X-XSS-Protection", {"", ""}},
    {"Content-Security-Policy", {"", ""}},
}};

// The rank is the index in kTlsVersions, so a smaller rank is an older version: TLS10 is 0, TLS13
// is 3. An unknown name, the empty one included, gets 4, the table's size, which readTls uses to
// refuse it.
std::size_t VersionRank(std::string_view name) {
    for (std::size_t i = 0; i < kTlsVersions.size(); ++i)
        if (kTlsVersions[i].first == name) return i;
    return kTlsVersions.size();
}

// bcrypt as crypt(3) writes it: "$2b$", a two-digit cost from 04 to 31, then 22 characters
// of salt and 31 of hash in bcrypt's base64 alphabet.
bool IsBcryptHash(std::string_view text) {
    constexpr std::size_t kSaltAndHash = 53;
    // 7 is the length of a prefix such as "$2b$10$", so a hash has 60 characters. Checking the
    // length first keeps the fixed indexes below within the text.
    if (text.size() != 7 + kSaltAndHash) return false;
    if (!text.starts_with("$2a$") && !text.starts_with("$2b$") && !text.starts_with("$2y$")) return false;
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!digit(text[4]) || !digit(text[5]) || text[6] != '$') return false;
    const int cost = (text[4] - '0') * 10 + (text[5] - '0');
    if (cost < 4 || cost > 31) return false;
    return std::all_of(text.begin() + 7, text.end(), [&](char c) {
        return digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '/';
    });
}

// Thrown with a message that names the node's line; caught once, at the top.
struct Refusal {
    // Not derived from std::exception, so ReadWebConfigText needs a handler for it besides the one
    // for YAML's errors.
    std::string message;
};

class WebConfigReader {
public:
    explicit WebConfigReader(const std::string& path) : path_(path) {}

    // Fills config section by section in the file's order, so a throw halfway leaves it partly
    // filled; the caller passes an object it can throw away. A section that is absent leaves its
    // field as it was.
    void Read(const std::string& content, WebConfig& config) {
        // LoadAll, because Load would read the first document and ignore the rest without a word.
        const std::vector<YAML::Node> documents = YAML::LoadAll(content);
        if (documents.size() > 1) refuse(documents[1], "more than one YAML document");
        if (documents.empty() || documents[0].IsNull()) return;  // an empty file asks for nothing
        const YAML::Node& top = documents[0];
        if (!top.IsMap()) refuse(top, "expected keys such as tls_server_config and basic_auth_users");
        for (const auto& [key, value] : uniqueKeys(top, "")) {
            const std::string& name = key.Scalar();
            if (name == "tls_server_config")
                config.tls = readTls(key, value);
            else if (name == "basic_auth_users")
                config.basicAuthUsers = readUsers(value);
            else if (name == "http_server_config")
                config.responseHeaders = readHttpServer(value);
            else if (name == "rate_limit")
                refuse(key, name + " is not supported by kx70d");
            else
                refuse(key, "unknown key " + Quoted(name) +
                                " (known: tls_server_config, http_server_config, basic_auth_users)");
        }
    }

private:
    [[noreturn]] void refuse(const YAML::Node& node, const std::string& what) const {
        const YAML::Mark mark = node.Mark();
        const std::string line = mark.is_null() ? "" : ":" + std::to_string(mark.line + 1);
        throw Refusal{path_ + line + ": " + what};
    }

    // The map's entries, each key a plain text given once.
    std::vector<std::pair<YAML::Node, YAML::Node>> uniqueKeys(const YAML::Node& map, const std::string& within) const {
        std::vector<std::pair<YAML::Node, YAML::Node>> entries;
        std::map<std::string, int, std::less<>> lines;  // a file of a megabyte holds thousands of users
        for (const auto& entry : map) {
            if (!entry.first.IsScalar()) refuse(entry.first, within + "a key must be a plain text");
            // For a repeated key emplace inserts nothing and returns the existing entry, which
            // holds the line of the first one. The check is needed because yaml-cpp accepts
            // repeated keys; without it the later value would quietly replace the earlier one in
            // the settings.
            const auto [earlier, first] = lines.emplace(entry.first.Scalar(), entry.first.Mark().line + 1);
            if (!first)
                refuse(entry.first, within + Quoted(entry.first.Scalar()) + " is given twice (first at line " +
                                        std::to_string(earlier->second) + ")");
            entries.emplace_back(entry.first, entry.second);
        }
        return entries;
    }

    std::string text(const YAML::Node& key, const YAML::Node& value, const std::string& within) const {
        // A key with nothing after it has a null value, so the message points at the key instead.
        // Numbers and true or false are scalars too and come back as they were written, which flag
        // relies on.
        if (!value.IsScalar()) refuse(value.IsNull() ? key : value, within + key.Scalar() + ": expected a text");
        return value.Scalar();
    }

    // Works in stages, each relying on the one before: the keys one by one, then the rules between
    // them, then the PEM files, and at last GnuTLS's view of the whole. nullopt means that no TLS
    // is asked for, as an empty section does; a section with any key in it must be complete or is
    // refused. sectionKey places messages about something missing, which has no line of its own.
    std::optional<TlsSettings> readTls(const YAML::Node& sectionKey, const YAML::Node& section) {
        if (section.IsNull()) return std::nullopt;  // the toolkit's way of saying no TLS
        const std::string within = "tls_server_config: ";
        if (!section.IsMap()) refuse(section, within + "expected keys such as cert_file and key_file");
        const auto entries = uniqueKeys(section, within);
        if (entries.empty()) return std::nullopt;
        TlsSettings tls;
        // Kept so that problems found after the loop still name the right line. Each is set
        // together with its setting, so certKey, keyKey, caKey and sansKey are valid wherever that
        // setting is not empty.
        YAML::Node certKey, keyKey, caKey, sansKey;
        for (const auto& [key, value] : entries) {
            const std::string& name = key.Scalar();
            // Tested before the unknown keys, since these are not in kTlsKeys either and would get
            // the wrong message.
            if (kUnsupportedTlsKeys.contains(name))
                refuse(key, within + name + " is not supported by kx70d (supported: " + Joined(kTlsKeys) + ")");
            if (std::find(kTlsKeys.begin(), kTlsKeys.end(), name) == kTlsKeys.end())
                refuse(key, within + "unknown key " + Quoted(name) + " (known: " + Joined(kTlsKeys) + ")");
            // These four read their value themselves: text would refuse a list. For them given
            // stays empty and must not be used in their branches, and a new key that takes a list
            // has to be added here.
            const bool listOrFlag = name == "cipher_suites" || name == "curve_preferences" ||
                                    name == "client_allowed_sans" || name == "prefer_server_cipher_suites";
            const std::string given = listOrFlag ? std::string() : text(key, value, within);
            if (name == "cert_file") {
                tls.certFile = resolved(given);
                certKey = key;
            } else if (name == "key_file") {
                tls.keyFile = resolved(given);
                keyKey = key;
            } else if (name == "client_ca_file") {
                tls.clientCaFile = resolved(given);
                caKey = key;
            } else if (name == "client_auth_type") {
                const auto known = std::find_if(kClientAuthNames.begin(), kClientAuthNames.end(),
                                                [&](const auto& entry) { return entry.first == given; });
                if (known == kClientAuthNames.end())
                    refuse(value, within + "client_auth_type " + Quoted(given) + " is none of " + clientAuthList());
                tls.clientAuth = known->second;
            } else if (name == "cipher_suites") {
                tls.cipherSuites = readSuites(key, value, within);
            } else if (name == "curve_preferences") {
                tls.curves = readCurves(key, value, within);
            } else if (name == "prefer_server_cipher_suites") {
                tls.preferServerCipherSuites = flag(key, value, within);
            } else if (name == "client_allowed_sans") {
                tls.clientAllowedSans = texts(key, value, within);
                sansKey = key;
            } else {
                // The last branch takes whatever is left of kTlsKeys, which is min_version and
                // max_version. A key added to that list needs a branch of its own above, or it
                // would be read as max_version.
                if (VersionRank(given) == kTlsVersions.size())
                    refuse(value, within + name + " " + Quoted(given) + " is none of TLS10, TLS11, TLS12, TLS13");
                (name == "min_version" ? tls.minVersion : tls.maxVersion) = given;
            }
        }
        // Catches both an absent key and one with an empty text, since resolved leaves an empty
        // path empty.
        if (tls.certFile.empty()) refuse(sectionKey, within + "cert_file missing");
        if (tls.keyFile.empty()) refuse(sectionKey, within + "key_file missing");
        const bool verifies = tls.clientAuth == ClientAuth::VerifyClientCertIfGiven ||
                              tls.clientAuth == ClientAuth::RequireAndVerifyClientCert;
        if (verifies && tls.clientCaFile.empty())
            refuse(sectionKey, within + "client_ca_file missing: client_auth_type " + clientAuthName(tls.clientAuth) +
                                   " verifies client certificates against it");
        // libmicrohttpd asks clients for a certificate only when it has CAs to name.
        if (tls.clientAuth == ClientAuth::RequireAnyClientCert && tls.clientCaFile.empty())
            refuse(sectionKey, within + "client_ca_file missing: kx70d asks clients for the certificate that "
                                        "RequireAnyClientCert needs only with the CAs of client_ca_file to name");
        // A CA file that would have no effect is refused rather than ignored, and so are allowed
        // SANs without verified certificates below.
        if (!tls.clientCaFile.empty() && tls.clientAuth == ClientAuth::NoClientCert)
            refuse(caKey, within + "client_ca_file is given but client_auth_type asks for no client certificate");
        if (!tls.clientAllowedSans.empty() && tls.clientAuth != ClientAuth::RequireAndVerifyClientCert)
            refuse(sansKey, within + "client_allowed_sans needs client_auth_type RequireAndVerifyClientCert");
        // Equal versions are fine and allow just that one. With TLS12 as min_version, TLS11 as
        // max_version is refused, as rank 1 is below 2. Without the refusal, the loop in
        // TlsPriorities would add no version at all.
        if (!tls.maxVersion.empty() && VersionRank(tls.maxVersion) < VersionRank(tls.minVersion))
            refuse(sectionKey, within + "max_version " + tls.maxVersion + " is older than min_version " + tls.minVersion);

        // Files are opened only once the settings agree with each other, so a mistake in the
        // configuration is reported ahead of an unreadable file.
        readPem(certKey, "cert_file", tls.certFile, tls.certPem);
        readPem(keyKey, "key_file", tls.keyFile, tls.keyPem);
        if (std::string problem = CheckCertificateAndKey(tls.certPem, tls.keyPem); !problem.empty())
            refuse(certKey, within + "cert_file " + Quoted(tls.certFile) + " and key_file " + Quoted(tls.keyFile) +
                                " are not a certificate and its key: " + problem);
        if (!tls.clientCaFile.empty()) {
            readPem(caKey, "client_ca_file", tls.clientCaFile, tls.clientCaPem);
            if (std::string problem = CheckCaCertificates(tls.clientCaPem); !problem.empty())
                refuse(caKey, within + "client_ca_file " + Quoted(tls.clientCaFile) +
                                  " holds no CA certificates: " + problem);
        }
        // Built from names that have passed the tables above, but only the GnuTLS in use can tell
        // whether it accepts the resulting string.
        if (std::string problem = CheckTlsPriorities(TlsPriorities(tls)); !problem.empty())
            refuse(sectionKey, within + "GnuTLS refuses these TLS settings: " + problem);
        return tls;
    }

    std::vector<std::string> texts(const YAML::Node& key, const YAML::Node& value, const std::string& within) const {
        // An empty list is refused because an empty vector in TlsSettings means that the key was
        // not given: TlsPriorities would fall back to the default suites or groups.
        if (!value.IsSequence() || value.size() == 0)
            refuse(value.IsNull() ? key : value, within + key.Scalar() + ": expected a list of texts");
        std::vector<std::string> list;
        for (const YAML::Node& item : value) {
            if (!item.IsScalar() || item.Scalar().empty())
                refuse(item, within + key.Scalar() + ": expected a list of texts");
            list.push_back(item.Scalar());
        }
        return list;
    }

    // Takes exactly "true" or "false": "yes" and "True" are refused. Quotes make no difference,
    // since only the scalar's text is compared. No return follows the last line because refuse
    // does not return.
    bool flag(const YAML::Node& key, const YAML::Node& value, const std::string& within) const {
        const std::string given = text(key, value, within);
        if (given == "true") return true;
        if (given == "false") return false;
        refuse(value, within + key.Scalar() + ": expected true or false");
    }

    std::vector<std::string> readSuites(const YAML::Node& key, const YAML::Node& value, const std::string& within) const {
        std::vector<std::string> suites = texts(key, value, within);
        // Walks the list in step with the YAML items: texts returned one string per item in the
        // same order, and the item still knows its line.
        std::size_t at = 0;
        for (const YAML::Node& item : value) {
            if (SuiteNamed(suites[at++]) == nullptr)
                refuse(item, within + "cipher_suites: " + Quoted(item.Scalar()) +
                                 " is no TLS 1.2 suite of Go's that GnuTLS has (TLS 1.3's are always on)");
        }
        // Comes after the loop because PartsOf skips names it does not know; here each one is
        // known, so the parts are complete.
        if (const std::string missing = UnnamedCombination(suites); !missing.empty())
            refuse(value, within + "cipher_suites: GnuTLS allows every combination of the key exchanges, ciphers "
                                   "and MACs named, so " + missing + " must be named too");
        return suites;
    }

    std::vector<std::string> readCurves(const YAML::Node& key, const YAML::Node& value, const std::string& within) const {
        std::vector<std::string> curves = texts(key, value, within);
        std::size_t at = 0;
        for (const YAML::Node& item : value) {
            // The names are kept as configured; TlsPriorities translates them through the same
            // table, so a name let through here has a group there.
            const std::string& name = curves[at++];
            if (std::none_of(kCurves.begin(), kCurves.end(), [&](const auto& curve) { return curve.first == name; }))
                refuse(item, within + "curve_preferences: " + Quoted(name) +
                                 " is none of CurveP256, CurveP384, CurveP521, X25519");
        }
        return curves;
    }

    ResponseHeaders readHttpServer(const YAML::Node& section) const {
        const std::string within = "http_server_config: ";
        if (section.IsNull()) return {};
        if (!section.IsMap()) refuse(section, within + "expected keys such as headers");
        ResponseHeaders headers;
        for (const auto& [key, value] : uniqueKeys(section, within)) {
            const std::string& name = key.Scalar();
            if (name == "http2") {
                // "http2: false" is accepted, as it asks for what the server does anyway; only
                // true is refused.
                if (flag(key, value, within)) refuse(value, within + "http2: kx70d speaks HTTP/1.1 only");
            } else if (name == "headers") {
                headers = readHeaders(value);
            } else {
                refuse(key, within + "unknown key " + Quoted(name) + " (known: headers, http2)");
            }
        }
        return headers;
    }

    ResponseHeaders readHeaders(const YAML::Node& section) const {
        const std::string within = "http_server_config: headers: ";
        if (section.IsNull()) return {};
        if (!section.IsMap()) refuse(section, within + "expected header names, each with its value");
        ResponseHeaders headers;
        for (const auto& [key, value] : uniqueKeys(section, within)) {
            const std::string& name = key.Scalar();
            const auto known = std::find_if(kResponseHeaders.begin(), kResponseHeaders.end(),
                                            [&](const auto& header) { return SameIgnoringAsciiCase(header.first, name); });
            if (known == kResponseHeaders.end())
                refuse(key, within + Quoted(name) + " is none of " + headerList());
            const std::string given = text(key, value, within);
            // An empty first value in the table marks a header that takes any text. An empty
            // second value is merely an unused slot, which the test below skips.
            const bool anyValue = known->second[0].empty();
            const bool allowed = anyValue || std::any_of(known->second.begin(), known->second.end(), [&](auto v) {
                return !v.empty() && SameIgnoringAsciiCase(v, given);
            });
            // A line break in the value would end the header early and let the rest pass as
            // further headers, so it is refused even where any value is allowed. An empty value is
            // refused as well.
            const bool oneLine = given.find_first_of("\r\n") == std::string::npos && !given.empty();
            if (!allowed || !oneLine)
                refuse(value, within + std::string(known->first) + ": " + Quoted(given) + " is not a value kx70d sends" +
                                  (anyValue ? "" : " (allowed: " + allowedValues(known->second) + ")"));
            // The name is stored in the table's spelling, the value as written: "x-frame-options:
            // DENY" becomes X-Frame-Options with "DENY".
            headers.emplace_back(std::string(known->first), given);
        }
        return headers;
    }

    static std::string allowedValues(const std::array<std::string_view, 2>& values) {
        std::vector<std::string_view> given;
        // Leaves out the empty slots, so X-Content-Type-Options lists "nosniff" alone, without a
        // trailing comma.
        for (const std::string_view value : values)
            if (!value.empty()) given.push_back(value);
        return Joined(given);
    }

    static std::string headerList() {
        std::vector<std::string_view> names;
        for (const auto& [name, values] : kResponseHeaders) names.push_back(name);
        return Joined(names);
    }

    std::vector<std::pair<std::string, std::string>> readUsers(const YAML::Node& section) const {
        const std::string within = "basic_auth_users: ";
        if (section.IsNull()) return {};
        if (!section.IsMap()) refuse(section, within + "expected user names, each with a bcrypt hash");
        std::vector<std::pair<std::string, std::string>> users;
        for (const auto& [key, value] : uniqueKeys(section, within)) {
            const std::string& user = key.Scalar();
            // Basic auth sends "user:password" and the receiver splits at the first colon, so such
            // a user could not log in.
            if (user.find(':') != std::string::npos)
                refuse(key, within + "user name " + Quoted(user) + " holds a ':', which basic auth cannot send");
            // A list, a map or nothing at all becomes an empty text, which IsBcryptHash refuses
            // with the same message. That message names the user but not the value, which may be a
            // password written in plain.
            const std::string hash = value.IsScalar() ? value.Scalar() : std::string();
            if (!IsBcryptHash(hash))
                refuse(value.IsNull() ? key : value, within + user +
                                  ": not a bcrypt hash; give the password's bcrypt hash, as "
                                  "htpasswd -nBC 10 " + user + " prints it after the ':'");
            users.emplace_back(user, hash);
        }
        return users;
    }

    // The toolkit reads relative paths from the web configuration file's folder.
    std::string resolved(const std::string& file) const {
        // With the configuration at /etc/kx70/web.yml, "cert.pem" becomes /etc/kx70/cert.pem. With
        // a bare "web.yml" there is no folder to add and the name stays relative to the working
        // directory. An empty name is kept empty, so that readTls sees it as missing.
        if (file.empty() || file.front() == '/') return file;
        const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
        return folder.empty() ? file : (folder / file).string();
    }

    void readPem(const YAML::Node& key, std::string_view name, const std::string& file, std::string& content) const {
        // PEM files are held to the same size limit as the configuration itself, and a failure is
        // reported at the line of the key that names the file.
        if (std::string problem = ReadSmallFile(file, kMaxWebConfigFileBytes, content); !problem.empty())
            refuse(key, "tls_server_config: " + std::string(name) + " " + Quoted(file) + ": " + problem);
    }

    static std::string clientAuthName(ClientAuth auth) {
        // Returns the first name with this value, so RequireAnyClientCert is shown even when the
        // file used RequireClientCert.
        for (const auto& [name, value] : kClientAuthNames)
            if (value == auth) return std::string(name);
        return {};
    }

    static std::string clientAuthList() {
        std::vector<std::string_view> names;
        for (const auto& [name, value] : kClientAuthNames) names.push_back(name);
        return Joined(names);
    }

    // The complete list of keys that readTls handles, used both to tell unknown keys and to print
    // the known ones in this order.
    static inline const std::vector<std::string_view> kTlsKeys{
        "cert_file",     "key_file",          "client_auth_type",           "client_ca_file",     "min_version",
        "max_version",   "cipher_suites",     "curve_preferences",          "prefer_server_cipher_suites",
        "client_allowed_sans"};
    // The toolkit's other keys: inline PEM.
    static inline const std::set<std::string, std::less<>> kUnsupportedTlsKeys{"cert", "key", "client_ca"};

    // A reference, not a copy: the path must outlive the reader, which ReadWebConfigText uses only
    // as a temporary within one statement.
    const std::string& path_;
};

}  // namespace

std::string ReadWebConfigText(const std::string& path, const std::string& content, WebConfig& config) {
    // A fresh object, so that sections dropped from the file do not survive from the caller's
    // earlier config, and a refusal leaves that config untouched.
    WebConfig read;
    try {
        WebConfigReader(path).Read(content, read);
    } catch (const Refusal& refusal) {
        return refusal.message;
    } catch (const YAML::Exception& error) {
        // YAML's own marks also count from 0, hence the same + 1 as in refuse.
        const std::string line = error.mark.is_null() ? "" : ":" + std::to_string(error.mark.line + 1);
        return path + line + ": bad YAML: " + error.msg;
    }
    config = std::move(read);
    return {};
}

std::string ReadWebConfigFile(const std::string& path, WebConfig& config) {
    std::string content;
    if (std::string problem = ReadSmallFile(path, kMaxWebConfigFileBytes, content); !problem.empty())
        return path + ": " + problem;
    return ReadWebConfigText(path, content, config);
}

// Keeps paths and options and replaces only the PEM texts. On any failure the message is returned
// and tls still holds the earlier texts, so the caller can go on with them.
std::string ReadTlsFilesAgain(TlsSettings& tls) {
    TlsSettings renewed = tls;
    // Paths come from tls, contents go to renewed, so nothing the caller sees changes during the
    // loop.
    for (auto [file, content] : {std::pair{&tls.certFile, &renewed.certPem}, std::pair{&tls.keyFile, &renewed.keyPem},
                                 std::pair{&tls.clientCaFile, &renewed.clientCaPem}}) {
        // Only the CA file is optional in settings that readTls accepted; without one there is
        // nothing to read or to check below.
        if (file->empty()) continue;
        if (std::string problem = ReadSmallFile(*file, kMaxWebConfigFileBytes, *content); !problem.empty())
            return Quoted(*file) + ": " + problem;
    }
    // Checked as a pair: when only one of the two files has been replaced so far, they do not
    // match and the old pair stays in use.
    if (std::string problem = CheckCertificateAndKey(renewed.certPem, renewed.keyPem); !problem.empty())
        return Quoted(tls.certFile) + " and " + Quoted(tls.keyFile) + " are not a certificate and its key: " + problem;
    if (!tls.clientCaFile.empty())
        if (std::string problem = CheckCaCertificates(renewed.clientCaPem); !problem.empty())
            return Quoted(tls.clientCaFile) + " holds no CA certificates: " + problem;
    tls = std::move(renewed);
    return {};
}

// Starts from GnuTLS's NORMAL set and narrows it: each group is first emptied, then given back
// just what is configured. It expects names that were validated before, since unknown suites and
// curves are dropped here without a message.
std::string TlsPriorities(const TlsSettings& tls) {
    std::string priorities = "NORMAL:-VERS-ALL";
    const std::size_t newest = tls.maxVersion.empty() ? kTlsVersions.size() - 1 : VersionRank(tls.maxVersion);
    // Adds the versions newest first. With TLS12 as minimum and no maximum, newest is 3, so rank
    // runs through 3 and 2 and gives ":+VERS-TLS1.3:+VERS-TLS1.2". Decrementing inside the test
    // lets the loop reach rank 0 with an unsigned counter.
    for (std::size_t rank = newest + 1; rank-- > VersionRank(tls.minVersion);)
        priorities += ":+" + std::string(kTlsVersions[rank].second);
    const SuiteParts parts = tls.cipherSuites.empty() ? PartsOf(kDefaultCipherSuites) : PartsOf(tls.cipherSuites);
    // Removes a whole class and adds the listed members in order; for the default suites the MAC
    // part reads ":-MAC-ALL:+AEAD". The removal has to come first, or it would take the additions
    // away again.
    const auto allow = [&](std::string_view none, const std::vector<std::string_view>& list) {
        priorities += ":-" + std::string(none);
        for (const std::string_view part : list) priorities += ":+" + std::string(part);
    };
    allow("KX-ALL", parts.keyExchanges);
    allow("CIPHER-ALL", parts.ciphers);
    allow("MAC-ALL", parts.macs);
    // Without configured curves the groups of NORMAL stay as they are; an empty list passed to
    // allow would remove them all.
    if (!tls.curves.empty()) {
        std::vector<std::string_view> groups;
        // The configured curves form the outer loop, so the groups follow the operator's order and
        // not the table's.
        for (const std::string& curve : tls.curves)
            for (const auto& [goName, group] : kCurves)
                if (goName == curve) groups.push_back(group);
        allow("GROUP-ALL", groups);
    }
    // Without this keyword GnuTLS follows the client's order of preference.
    if (tls.preferServerCipherSuites) priorities += ":%SERVER_PRECEDENCE";
    return priorities;
}

}  // namespace kx70
