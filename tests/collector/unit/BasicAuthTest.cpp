// Basic-auth checks against bcrypt hashes made by htpasswd: who gets in, how often bcrypt
// runs (counted through the checker's hasher, never timed), and that wrong passwords cannot
// hold up a remembered one while every bcrypt slot is taken.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "collector/web/BasicAuth.h"
#include "collector/web/PasswordChecks.h"
#include "support/EndpointCredentials.h"

namespace {

using namespace std::chrono_literals;
using kx70::BasicAuth;

const std::string kPassword = "c0rrect horse";

// One hash for the whole file: htpasswd takes a moment per call.
const std::string& AliceHash() {
    // Made on the first call and kept for the later ones, so htpasswd is paid for once. Two users
    // given this hash also share its salt, which lets a test show that a remembered password
    // belongs to a user and not to a hash.
    static const std::string hash = kx70::test::BcryptHash(kPassword);
    return hash;
}

// The same hash under crypt's "$2b$" name: for passwords this short the two are one algorithm.
std::string AsTwoB(const std::string& hash) { return "$2b$" + hash.substr(4); }

// Real bcrypt, counted, the last hash it was given kept.
struct CountingHasher {
    // Both values are held by shared pointer, so a copy of the hasher counts in the same place and
    // the test can read the result through its own.
    std::shared_ptr<std::atomic<int>> runs = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::string> lastSetting = std::make_shared<std::string>();
    std::string operator()(const char* password, const char* setting) const {
        // Counted before the hash is made, so a check still inside bcrypt is already in the
        // number.
        ++*runs;
        *lastSetting = setting;
        return kx70::CryptHash(password, setting);
    }
};

// One user and password, and whether they get in. The rows run against alice, whose hash is as
// htpasswd made it, and bob, who has it under the other prefix.
struct AuthCase {
    std::string name;
    std::string user;
    std::string password;
    bool allowed;
};

void PrintTo(const AuthCase& c, std::ostream* os) { *os << c.name; }

class BasicAuthTable : public ::testing::TestWithParam<AuthCase> {};

TEST_P(BasicAuthTable, AllowsOnlyAKnownUserWithTheirPasswordAndRunsBcryptOnce) {
    const AuthCase& c = GetParam();
    CountingHasher hasher;
    // A new checker for each row, so nothing remembered from one row can save another its bcrypt
    // run.
    BasicAuth auth({{"alice", AliceHash()}, {"bob", AsTwoB(AliceHash())}}, hasher);
    EXPECT_EQ(auth.Allows(c.user, c.password), c.allowed);
    // A password with a NUL is refused with no run at all. bcrypt reads a C string and would stop
    // at the NUL, so the right password followed by "\0x" would hash like the right password
    // alone.
    EXPECT_EQ(*hasher.runs, c.password.find('\0') == std::string::npos ? 1 : 0)
        << "every user, known or not, costs one bcrypt";
}

INSTANTIATE_TEST_SUITE_P(
    Credentials, BasicAuthTable,
    ::testing::Values(AuthCase{"right_password_2y", "alice", kPassword, true},
                      AuthCase{"right_password_2b", "bob", kPassword, true},
                      AuthCase{"wrong_password", "alice", kPassword + "!", false},
                      AuthCase{"empty_password", "alice", "", false},
                      AuthCase{"unknown_user", "carol", kPassword, false},
                      AuthCase{"user_name_in_other_case", "Alice", kPassword, false},
                      AuthCase{"password_cut_by_a_nul", "alice", kPassword + std::string(1, '\0') + "x", false}),
    [](const auto& info) { return info.param.name; });

TEST(BasicAuth, AnUnknownUserCostsAsMuchAsTheCostliestUser) {
    CountingHasher hasher;
    // Made at cost 5 to stand out from alice's hash. With two different costs in the list, the
    // test can tell which one an unknown user is charged.
    const std::string costlier = kx70::test::BcryptHash("other", 5);
    BasicAuth auth({{"alice", AliceHash()}, {"bob", costlier}}, hasher);
    EXPECT_FALSE(auth.Allows("carol", "other"));
    // The first seven characters of a bcrypt hash are its prefix and two-digit cost. "$2b$05$"
    // shows that carol, who is not in the list, was hashed at bob's cost, so the time taken does
    // not tell her apart from him.
    EXPECT_EQ(hasher.lastSetting->substr(0, 7), "$2b$05$");
    // The text of a stored hash is not accepted as a password, and this check costs its run like
    // the one before, which makes two.
    EXPECT_FALSE(auth.Allows("carol", AliceHash()));
    EXPECT_EQ(*hasher.runs, 2);
}

TEST(BasicAuth, RemembersARightPasswordButNeverAWrongOne) {
    CountingHasher hasher;
    // Both users have the same hash, so only the user's name can keep alice's remembered password
    // from serving bob.
    BasicAuth auth({{"alice", AliceHash()}, {"bob", AliceHash()}}, hasher);
    EXPECT_TRUE(auth.Allows("alice", kPassword));
    EXPECT_TRUE(auth.Allows("alice", kPassword));
    // The second check was answered from memory: one run for two checks.
    EXPECT_EQ(*hasher.runs, 1);
    // The same password is remembered for alice only.
    EXPECT_TRUE(auth.Allows("bob", kPassword));
    EXPECT_EQ(*hasher.runs, 2);
    EXPECT_FALSE(auth.Allows("alice", "guess"));
    EXPECT_FALSE(auth.Allows("alice", "guess"));
    // Two wrong guesses add two runs to the two before. Were a wrong password remembered as wrong,
    // the second guess would be free and the count would stop at 3.
    EXPECT_EQ(*hasher.runs, 4);
    EXPECT_FALSE(auth.Allows("carol", kPassword));
    EXPECT_FALSE(auth.Allows("carol", kPassword));
    // An unknown user's checks are not remembered either: two more runs, from 4 to 6.
    EXPECT_EQ(*hasher.runs, 6);
}

TEST(BasicAuth, ANewUsersListForgetsWhatWasRemembered) {
    CountingHasher hasher;
    BasicAuth before({{"alice", AliceHash()}}, hasher);
    EXPECT_TRUE(before.Allows("alice", kPassword));
    // The new list gives alice the same password under another hash text. It is a separate object
    // with its own memory, so her first check there runs bcrypt again and the shared count reaches
    // 2.
    BasicAuth after({{"alice", AsTwoB(AliceHash())}}, hasher);
    EXPECT_TRUE(after.Allows("alice", kPassword));
    EXPECT_EQ(*hasher.runs, 2);
}

TEST(BasicAuth, RemembersAtMostItsBoundOfPairsDroppingTheOldest) {
    CountingHasher hasher;
    BasicAuth::Users users;
    // The loop runs up to and including the bound, which makes one user more than can be
    // remembered. When the last one is let in, the first must go.
    for (std::size_t i = 0; i <= BasicAuth::kRememberedPairs; ++i) users.emplace_back("user" + std::to_string(i), AliceHash());
    BasicAuth auth(users, hasher);
    for (const auto& [user, hash] : users) ASSERT_TRUE(auth.Allows(user, kPassword));
    const int afterFirstRound = *hasher.runs;
    EXPECT_EQ(afterFirstRound, static_cast<int>(users.size()));
    // The newest pair is checked before the oldest, because checking the oldest runs bcrypt and
    // remembers it again, which would push out another pair and change the count.
    EXPECT_TRUE(auth.Allows(users.back().first, kPassword));
    EXPECT_EQ(*hasher.runs, afterFirstRound) << "the newest pair is remembered";
    EXPECT_TRUE(auth.Allows(users.front().first, kPassword));
    EXPECT_EQ(*hasher.runs, afterFirstRound + 1) << "the oldest pair made room";
}

// A hasher that holds every check of the password "hold" until released.
class HoldingHasher {
public:
    // Called from several threads at once. The run is counted before the hold, so Runs() includes
    // the checks that are still held.
    std::string operator()(const char* password, const char* setting) {
        ++runs_;
        if (std::string(password) == "hold") {
            std::unique_lock lock(mutex_);
            ++held_;
            // The test and the held checks wait on the same condition variable, so all are woken.
            // Waking just one could pick a held check and leave the test waiting.
            changed_.notify_all();
            // Once released, the flag stays set, so a "hold" check that arrives later passes
            // straight through. The wait gives up the mutex, which lets the other checks come in
            // and be counted.
            changed_.wait(lock, [this] { return released_; });
        }
        // The lock ended with the block above, so the real bcrypt runs do not wait for one
        // another.
        return kx70::CryptHash(password, setting);
    }
    // Waits until exactly this many checks are held, or gives up after ten seconds so that a lost
    // check fails the test instead of hanging it.
    bool WaitUntilHeld(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return held_ == count; });
    }
    void Release() {
        const std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    int Runs() const { return runs_; }

private:
    std::atomic<int> runs_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    // Guarded by mutex_, as is released_. It counts the checks that have entered the hold and is
    // not lowered when they leave.
    int held_ = 0;
    bool released_ = false;
};

// A check's verdict, to be waited for.
std::future<bool> Verdict(kx70::PasswordChecks& checks, const std::string& address, const std::string& user,
                          const std::string& password) {
    // The callback holds the promise by shared pointer, so it can be copied and keeps the promise
    // alive after this function has returned. A promise takes one value: a second verdict for the
    // same check would throw.
    auto promise = std::make_shared<std::promise<bool>>();
    std::future<bool> verdict = promise->get_future();
    checks.Check(address, user, password, [promise](bool allowed) { promise->set_value(allowed); });
    return verdict;
}

// Asks without waiting and leaves the verdict in the future, so get() can still be called
// afterwards.
bool JudgedAtOnce(std::future<bool>& verdict) { return verdict.wait_for(0s) == std::future_status::ready; }

TEST(PasswordChecks, WithEveryBcryptThreadBusyARememberedPasswordPassesAtOnceAndNoMoreBcryptRuns) {
    HoldingHasher holding;
    // The hasher is passed through a lambda because its mutex makes it impossible to copy. It is
    // declared first and so destroyed last, after the checks that call it.
    auto users = std::make_shared<BasicAuth>(BasicAuth::Users{{"alice", AliceHash()}},
                                             [&](const char* password, const char* setting) {
                                                 return holding(password, setting);
                                             });
    kx70::PasswordChecks checks(users);
    // Puts alice's password in memory while the threads are still free. Without this the later
    // check of the same pair would have to wait behind the held ones.
    ASSERT_TRUE(Verdict(checks, "prometheus", "alice", kPassword).get());

    std::vector<std::future<bool>> holders;
    for (int i = 0; i < kx70::PasswordChecks::kWorkers; ++i)
        holders.push_back(Verdict(checks, "holder" + std::to_string(i), "alice", "hold"));
    // From here on no thread is free, so whatever is judged before the release was judged without
    // one.
    ASSERT_TRUE(holding.WaitUntilHeld(kx70::PasswordChecks::kWorkers));
    const int runsWhileHeld = holding.Runs();

    auto remembered = Verdict(checks, "prometheus", "alice", kPassword);
    ASSERT_TRUE(JudgedAtOnce(remembered)) << "a remembered pair waits for no bcrypt";
    EXPECT_TRUE(remembered.get());
    auto wrong = Verdict(checks, "guesser", "alice", "guess");
    auto unknown = Verdict(checks, "stranger", "mallory", "guess");
    EXPECT_FALSE(JudgedAtOnce(wrong)) << "it waits its turn";
    EXPECT_EQ(holding.Runs(), runsWhileHeld) << "no bcrypt ran beyond the threads";

    holding.Release();
    for (auto& holder : holders) EXPECT_FALSE(holder.get());
    EXPECT_FALSE(wrong.get());
    EXPECT_FALSE(unknown.get());
    // The two are the wrong password and the unknown user, who costs a run as well. The remembered
    // check added none.
    EXPECT_EQ(holding.Runs(), runsWhileHeld + 2) << "each waiting check ran once its turn came";
}

// Fifty addresses with wrong passwords queued ahead of a right one that was never seen: each
// address has one turn, and once wrong it is paused, so its other checks cost no bcrypt.
TEST(PasswordChecks, AddressesTakeTurnsAndAWrongPasswordPausesItsAddress) {
    HoldingHasher holding;
    CountingHasher counting;
    auto users = std::make_shared<BasicAuth>(BasicAuth::Users{{"alice", AliceHash()}},
                                             [&](const char* password, const char* setting) {
                                                 // Run for its count only, and its result is dropped.
                                                 // The hasher below makes the hash again and is the
                                                 // one that can be held.
                                                 counting(password, setting);
                                                 return holding(password, setting);
                                             });
    kx70::PasswordChecks checks(users);
    std::vector<std::future<bool>> holders;
    for (int i = 0; i < kx70::PasswordChecks::kWorkers; ++i)
        holders.push_back(Verdict(checks, "holder" + std::to_string(i), "alice", "hold"));
    ASSERT_TRUE(holding.WaitUntilHeld(kx70::PasswordChecks::kWorkers));

    constexpr int kFlooders = 50;
    std::vector<std::future<bool>> flood;
    // Fills the waiting room of each of the fifty addresses. While the threads are held nothing
    // leaves the queues, so the next check from flood0 is one too many and is refused on the spot.
    for (int address = 0; address < kFlooders; ++address)
        for (std::size_t i = 0; i < kx70::PasswordChecks::kWaitingPerAddress; ++i)
            flood.push_back(Verdict(checks, "flood" + std::to_string(address), "alice", "guess"));
    auto beyond = Verdict(checks, "flood0", "alice", "guess");
    ASSERT_TRUE(JudgedAtOnce(beyond)) << "an address may have only so many checks waiting";
    EXPECT_FALSE(beyond.get());
    // Queued last and from an address of its own. It is let in because addresses take turns: it
    // waits for one guess from each flooding address, not for all their checks.
    auto right = Verdict(checks, "prometheus", "alice", kPassword);

    holding.Release();
    EXPECT_TRUE(right.get());
    for (auto& verdict : flood) EXPECT_FALSE(verdict.get());
    for (auto& holder : holders) holder.get();
    // The held ones, one turn per flooding address, and the right one.
    EXPECT_EQ(*counting.runs, kx70::PasswordChecks::kWorkers + kFlooders + 1);
}

// Pauses of 200 ms doubling to 800 ms here (a second doubling to sixteen in service).
TEST(PasswordChecks, AWrongPasswordPausesItsAddressForLongerEachTimeAndARightOneEndsIt) {
    using Clock = std::chrono::steady_clock;
    CountingHasher counting;
    kx70::PasswordChecks checks(
        std::make_shared<BasicAuth>(
            BasicAuth::Users{{"alice", AliceHash()}, {"bob", AliceHash()}, {"carol", AliceHash()}}, counting),
        {200ms, 800ms});
    // Sends one wrong password from address "a", then checks that the pause holds the next ones
    // back and lasts at least as long as given. Only the lower bound is tested, so a slow machine
    // does not fail it.
    const auto pausedFor = [&](std::chrono::milliseconds pause) {
        const auto before = Clock::now();
        // Waiting for the refusal makes sure that the pause has begun before the next checks are
        // sent.
        EXPECT_FALSE(Verdict(checks, "a", "alice", "guess").get());
        std::vector<std::future<bool>> slowed;
        // carol's right password, never remembered here.
        for (std::size_t i = 0; i < kx70::PasswordChecks::kWaitingPerAddress; ++i)
            slowed.push_back(Verdict(checks, "a", "carol", kPassword));
        auto beyond = Verdict(checks, "a", "carol", kPassword);
        EXPECT_TRUE(JudgedAtOnce(beyond)) << "only so many are held back";
        EXPECT_FALSE(beyond.get());
        // All are looked at before any is waited for, since the first get() below blocks until its
        // verdict comes at the end of the pause.
        for (auto& verdict : slowed) EXPECT_FALSE(JudgedAtOnce(verdict)) << "held back until the pause ends";
        for (auto& verdict : slowed) EXPECT_FALSE(verdict.get()) << "even a right password, during the pause";
        EXPECT_GE(Clock::now() - before, pause);
    };
    pausedFor(200ms);
    EXPECT_EQ(*counting.runs, 1) << "the held-back checks cost no bcrypt";
    EXPECT_TRUE(Verdict(checks, "b", "bob", kPassword).get()) << "another address is not paused";
    pausedFor(400ms);
    // One run for each of the two wrong passwords and one for bob. Carol's held-back checks added
    // none.
    EXPECT_EQ(*counting.runs, 3);
    EXPECT_TRUE(Verdict(checks, "a", "alice", kPassword).get()) << "the pause is over";
    pausedFor(200ms);  // the right one ended the doubling
    // Alice's right password and the last wrong one add two. That pause is tested against 200 ms
    // again and not against the 800 ms a third wrong password in a row would bring.
    EXPECT_EQ(*counting.runs, 5);
}

// A suspended request waits for its verdict: when the users change, every check under way or
// waiting still gets one (a waiting one is refused unless a thread took it first).
TEST(PasswordChecks, EveryCheckGetsItsVerdictWhenTheUsersChange) {
    HoldingHasher holding;
    auto users = std::make_shared<BasicAuth>(BasicAuth::Users{{"alice", AliceHash()}},
                                             [&](const char* password, const char* setting) {
                                                 return holding(password, setting);
                                             });
    std::vector<std::future<bool>> verdicts;
    // Declared outside the block, so that the thread can be joined after the checks have been
    // destroyed.
    std::thread releaser;
    {
        kx70::PasswordChecks checks(users);
        for (int i = 0; i < kx70::PasswordChecks::kWorkers; ++i)
            verdicts.push_back(Verdict(checks, "holder" + std::to_string(i), "alice", "hold"));
        ASSERT_TRUE(holding.WaitUntilHeld(kx70::PasswordChecks::kWorkers));
        verdicts.push_back(Verdict(checks, "waiting", "alice", kPassword));
        // The block ends right after this, so the destructor of the checks runs while the held
        // threads are being let go. Without a release from another thread the held checks would
        // never finish.
        releaser = std::thread([&] { holding.Release(); });  // before or while the checks end: alike
    }
    releaser.join();
    // The checks are gone by now, so each verdict must already be there.
    for (auto& verdict : verdicts) ASSERT_TRUE(JudgedAtOnce(verdict));
    // Only the held checks have a certain answer. The one added last may be true or false,
    // depending on whether a thread took it before the end, so its value is not tested.
    for (int i = 0; i < kx70::PasswordChecks::kWorkers; ++i) EXPECT_FALSE(verdicts[i].get());
}

}  // namespace

namespace {

// Authorization values and the user and password they carry, every byte of them.
struct AuthorizationCase {
    std::string name;
    std::string value;
    // Empty when the value must be refused as a whole.
    std::optional<std::pair<std::string, std::string>> credentials;
};

void PrintTo(const AuthorizationCase& c, std::ostream* os) { *os << c.name; }

class AuthorizationTable : public ::testing::TestWithParam<AuthorizationCase> {};

TEST_P(AuthorizationTable, GivesTheWholeUserAndPassword) {
    const auto parsed = kx70::ParseBasicAuthorization(GetParam().value);
    ASSERT_EQ(parsed.has_value(), GetParam().credentials.has_value());
    if (parsed) {
        EXPECT_EQ(parsed->user, GetParam().credentials->first);
        EXPECT_EQ(parsed->password, GetParam().credentials->second);
    }
}

using namespace std::string_literals;

// The split is at the first colon, so "a:b:c" gives the user "a" and the password "b:c". Strings
// with a NUL inside need the s suffix: without it the string would be built from the characters
// before the NUL and the row would test nothing.
INSTANTIATE_TEST_SUITE_P(
    Rows, AuthorizationTable,
    ::testing::Values(
        AuthorizationCase{"plain", "Basic cHJvbWV0aGV1czpwYXNz", {{"prometheus", "pass"}}},
        AuthorizationCase{"scheme_in_any_case", "bAsIc cHJvbWV0aGV1czpwYXNz", {{"prometheus", "pass"}}},
        AuthorizationCase{"one_padding", "Basic YTpiYw==", {{"a", "bc"}}},
        AuthorizationCase{"no_padding", "Basic YTpi", {{"a", "b"}}},
        AuthorizationCase{"colon_in_password", "Basic YTpiOmM=", {{"a", "b:c"}}},
        AuthorizationCase{"empty_password", "Basic YTo=", {{"a", ""}}},
        // "prometheus:pass\0anything": the NUL and what follows it stay in the password.
        AuthorizationCase{"nul_in_password", "Basic cHJvbWV0aGV1czpwYXNzAGFueXRoaW5n",
                          {{"prometheus", "pass\0anything"s}}},
        AuthorizationCase{"nul_in_user", "Basic cHJvbQBldGhldXM6cGFzcw==", {{"prom\0etheus"s, "pass"}}},
        AuthorizationCase{"no_colon", "Basic cHJvbWV0aGV1cw==", std::nullopt},
        AuthorizationCase{"other_scheme", "Bearer cHJvbWV0aGV1czpwYXNz", std::nullopt},
        AuthorizationCase{"scheme_alone", "Basic ", std::nullopt},
        AuthorizationCase{"no_space", "BasiccHJvbWV0aGV1czpwYXNz", std::nullopt},
        AuthorizationCase{"unpadded", "Basic YTpiYw", std::nullopt},
        AuthorizationCase{"padding_inside", "Basic YT==cGFzcw==", std::nullopt},
        AuthorizationCase{"padding_then_digit", "Basic YTo=YQ==", std::nullopt},
        AuthorizationCase{"not_base64", "Basic YTp!YQ==", std::nullopt}),
    [](const auto& info) { return info.param.name; });

// A password with a NUL inside is never taken for the password it begins with.
TEST(BasicAuthBytes, PasswordCutAtANulIsRefused) {
    BasicAuth users({{"alice", AliceHash()}});
    // Let in first, so the pair is remembered when the next check comes. That one must fail
    // against the memory as well as against the hash.
    EXPECT_TRUE(users.Allows("alice", kPassword));
    EXPECT_FALSE(users.Allows("alice", kPassword + "\0anything"s));
    EXPECT_FALSE(users.Allows("alice\0x"s, kPassword));
}

}  // namespace
