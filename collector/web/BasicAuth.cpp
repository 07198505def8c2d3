#include "collector/web/BasicAuth.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <crypt.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <memory>
#include <stdexcept>

#include "core/AsciiCase.h"

namespace kx70 {

namespace {

// A salt and hash of bcrypt's form; with the costliest user's cost in front it makes the
// dummy that unknown users are checked against.
constexpr std::string_view kDummySaltAndHash = "zbgKW0DOcUthZOrfD/xY0eqWpvRY5TE2YQKLU1/A4x9vg5rZs6B9C";

std::string DummyHash(const std::map<std::string, std::string, std::less<>>& users) {
    std::string cost = "04";  // bcrypt's least; two digits compare as their numbers do
    for (const auto& [user, hash] : users) cost = std::max(cost, hash.substr(4, 2));
    return "$2b$" + cost + "$" + std::string(kDummySaltAndHash);
}

// Compares without stopping at the first difference, so the time taken tells nothing.
bool SameBytes(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    volatile unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) difference = difference | static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// A NUL-ended copy of a password for crypt_r, wiped when it goes.
class PasswordCopy {
public:
    explicit PasswordCopy(std::string_view password) : text_(password) {}
    ~PasswordCopy() { ::explicit_bzero(text_.data(), text_.size()); }
    PasswordCopy(const PasswordCopy&) = delete;
    PasswordCopy& operator=(const PasswordCopy&) = delete;
    const char* CStr() const { return text_.c_str(); }

private:
    std::string text_;
};

// The value of a base64 digit, or -1.
int Base64Digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Strict base64 with its padding, as RFC 7617 asks; nothing for anything else.
std::optional<std::string> Base64Decoded(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t at = 0; at < text.size(); at += 4) {
        const bool last = at + 4 == text.size();
        const int padding = last ? (text[at + 3] == '=') + (text[at + 2] == '=') : 0;
        if (padding == 1 && text[at + 2] == '=') return std::nullopt;  // "x=y=" is no padding
        std::uint32_t group = 0;
        for (int i = 0; i < 4 - padding; ++i) {
            const int digit = Base64Digit(text[at + i]);
            if (digit < 0) return std::nullopt;
            group = group << 6 | static_cast<std::uint32_t>(digit);
        }
        group <<= 6 * padding;
        for (int i = 0; i < 3 - padding; ++i) bytes += static_cast<char>(group >> (16 - 8 * i) & 0xff);
    }
    return bytes;
}

}  // namespace

std::optional<BasicCredentials> ParseBasicAuthorization(std::string_view value) {
    constexpr std::string_view kScheme = "basic";
    if (value.size() <= kScheme.size() || !SameIgnoringAsciiCase(value.substr(0, kScheme.size()), kScheme) ||
        value[kScheme.size()] != ' ')
        return std::nullopt;
    value.remove_prefix(kScheme.size());
    while (value.starts_with(' ')) value.remove_prefix(1);
    while (value.ends_with(' ')) value.remove_suffix(1);
    const std::optional<std::string> decoded = Base64Decoded(value);
    if (!decoded) return std::nullopt;
    const std::size_t colon = decoded->find(':');
    if (colon == std::string::npos) return std::nullopt;
    return BasicCredentials{decoded->substr(0, colon), decoded->substr(colon + 1)};
}

std::string CryptHash(const char* password, const char* setting) {
    const auto data = std::make_unique<crypt_data>();  // zeroed, as crypt_r wants it first
    const char* result = ::crypt_r(password, setting, data.get());
    // crypt_r fails with a text starting with '*', which no hash does.
    std::string hash = result != nullptr && result[0] != '*' ? result : "";
    ::explicit_bzero(data.get(), sizeof(crypt_data));
    return hash;
}

BasicAuth::BasicAuth(Users users, Hasher hasher)
    : users_(std::make_move_iterator(users.begin()), std::make_move_iterator(users.end())),
      dummyHash_(DummyHash(users_)),
      hasher_(std::move(hasher)) {
    if (gnutls_rnd(GNUTLS_RND_KEY, digestKey_.data(), digestKey_.size()) != GNUTLS_E_SUCCESS)
        throw std::runtime_error("no random key for the credential cache");
    remembered_.reserve(kRememberedPairs);
}

bool BasicAuth::Allows(std::string_view user, std::string_view password) {
    // crypt_r would stop at a NUL and check only the password's beginning.
    if (password.find('\0') != std::string_view::npos) return false;
    const auto known = users_.find(user);
    const std::string& hash = known != users_.end() ? known->second : dummyHash_;
    const std::optional<Digest> digest = pairDigest(user, hash, password);
    if (known != users_.end() && digest && remembers(*digest)) return true;
    if (!bcryptMatches(password, hash) || known == users_.end()) return false;
    if (digest) remember(*digest);
    return true;
}

bool BasicAuth::Remembers(std::string_view user, std::string_view password) {
    const auto known = users_.find(user);
    if (known == users_.end() || password.find('\0') != std::string_view::npos) return false;
    const std::optional<Digest> digest = pairDigest(user, known->second, password);
    return digest && remembers(*digest);
}

std::optional<BasicAuth::Digest> BasicAuth::pairDigest(std::string_view user, const std::string& hash,
                                                       std::string_view password) const {
    gnutls_hmac_hd_t hmac = nullptr;
    Digest digest{};
    if (gnutls_hmac_init(&hmac, GNUTLS_MAC_SHA256, digestKey_.data(), digestKey_.size()) != GNUTLS_E_SUCCESS)
        return std::nullopt;
    // Each part after its length, so no two different pairs feed the same bytes.
    for (const std::string_view part : {user, std::string_view(hash), password}) {
        const std::uint64_t size = part.size();
        gnutls_hmac(hmac, &size, sizeof size);
        gnutls_hmac(hmac, part.data(), part.size());
    }
    gnutls_hmac_deinit(hmac, digest.data());
    return digest;
}

bool BasicAuth::remembers(const Digest& digest) {
    const std::lock_guard lock(rememberedMutex_);
    return std::find(remembered_.begin(), remembered_.end(), digest) != remembered_.end();
}

void BasicAuth::remember(const Digest& digest) {
    const std::lock_guard lock(rememberedMutex_);
    if (std::find(remembered_.begin(), remembered_.end(), digest) != remembered_.end()) return;
    if (remembered_.size() < kRememberedPairs) {
        remembered_.push_back(digest);
        return;
    }
    remembered_[next_] = digest;
    next_ = (next_ + 1) % kRememberedPairs;
}

bool BasicAuth::bcryptMatches(std::string_view password, const std::string& hash) const {
    const PasswordCopy copy(password);
    const std::string result = hasher_(copy.CStr(), hash.c_str());
    return !result.empty() && SameBytes(result, hash);
}

}  // namespace kx70
