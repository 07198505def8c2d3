#pragma once
// Checks basic-auth credentials against the web configuration's users and their bcrypt
// hashes, from any number of the server's threads at once.
//
// bcrypt is slow by design (tens of milliseconds at cost 10), so its cost is bounded:
// - A verified (user, password) pair is remembered, as the exporter toolkit does, so a scrape
//   every 15 s runs bcrypt once, not at every scrape. What is remembered is an HMAC-SHA256,
//   under a random key of this process, of the user, the user's hash and the password: never
//   the password itself. At most kRememberedPairs pairs are kept; the oldest goes first.
// - How many bcrypt checks run at once, and whose, is PasswordChecks' to decide.
// - An unknown user costs one bcrypt all the same, against a dummy hash as costly as the
//   costliest user's, so the time taken does not tell which user names exist.
// A new users list means a new checker: what the old one remembered goes with it.
#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kx70 {

struct BasicCredentials {
    std::string user, password;  // every byte as sent, NULs included
};

// The user and password of an Authorization header's value ("Basic " and base64 of
// "user:password"); nothing when it is not that, or its base64 is not strict base64.
std::optional<BasicCredentials> ParseBasicAuthorization(std::string_view value);

// crypt(3) of the password with the hash as its setting, through libcrypt's crypt_r; "" when
// crypt_r fails.
std::string CryptHash(const char* password, const char* setting);

class BasicAuth {
public:
    static constexpr std::size_t kRememberedPairs = 64;

    using Users = std::vector<std::pair<std::string, std::string>>;  // user name, bcrypt hash
    // Tests count or hold the checks through it; the program uses CryptHash.
    using Hasher = std::function<std::string(const char* password, const char* setting)>;

    explicit BasicAuth(Users users, Hasher hasher = CryptHash);

    // True when the user is known and the password is theirs: one bcrypt, unless the pair is
    // remembered.
    bool Allows(std::string_view user, std::string_view password);
    // True when the pair is a remembered one, which takes no bcrypt.
    bool Remembers(std::string_view user, std::string_view password);

private:
    using Digest = std::array<unsigned char, 32>;

    // Nothing when GnuTLS cannot make one (out of memory): then nothing is remembered.
    std::optional<Digest> pairDigest(std::string_view user, const std::string& hash, std::string_view password) const;
    bool remembers(const Digest& digest);
    void remember(const Digest& digest);
    bool bcryptMatches(std::string_view password, const std::string& hash) const;

    const std::map<std::string, std::string, std::less<>> users_;
    const std::string dummyHash_;
    const Hasher hasher_;
    std::array<unsigned char, 32> digestKey_{};
    std::mutex rememberedMutex_;
    std::vector<Digest> remembered_;  // a ring: next_ is the oldest once it is full
    std::size_t next_ = 0;
};

}  // namespace kx70
