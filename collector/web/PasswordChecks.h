#pragma once
// Basic-auth checks that a flood of wrong passwords cannot starve, run on threads of their own
// so that the server's threads never wait for bcrypt:
// - A remembered pair (BasicAuth) is answered at once.
// - Any other pair waits its turn for one of kWorkers bcrypt threads. Source addresses take
//   turns, one check each (and one at a time), and addresses that have sent no wrong password go before those
//   that have: fifty addresses sending wrong passwords cost a right password from another
//   address at most the checks already running, not every check there is.
// - An address whose password was wrong is refused at once, without bcrypt, for a pause that
//   doubles with each wrong one (kFirstPause to kLongestPause) and ends with a right one.
// - Waiting is bounded: kWaitingPerAddress checks from one address, kWaitingAddresses
//   addresses; beyond, refused at once.
// Unknown users still cost one bcrypt against a dummy hash, so the time taken does not tell
// which user names exist.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "collector/web/BasicAuth.h"

namespace kx70 {

class PasswordChecks {
public:
    static constexpr int kWorkers = 3;
    static constexpr std::size_t kWaitingPerAddress = 4;
    static constexpr std::size_t kWaitingAddresses = 1024;
    static constexpr std::chrono::milliseconds kFirstPause{1000};
    static constexpr std::chrono::milliseconds kLongestPause{16000};
    static constexpr std::size_t kPausedAddresses = 4096;  // remembered at most

    using Clock = std::chrono::steady_clock;
    using Verdict = std::function<void(bool allowed)>;
    using Now = std::function<Clock::time_point()>;

    explicit PasswordChecks(std::shared_ptr<BasicAuth> users, Now now = &Clock::now);
    // Every check still waiting is refused.
    ~PasswordChecks();
    PasswordChecks(const PasswordChecks&) = delete;
    PasswordChecks& operator=(const PasswordChecks&) = delete;

    // Calls verdict once: at once, or later from a bcrypt thread. address: any text that
    // tells source addresses apart.
    void Check(const std::string& address, std::string_view user, std::string_view password, Verdict verdict);

private:
    struct Job {
        std::string user, password;
        Verdict verdict;
    };
    struct Pause {
        int wrongPasswords = 0;
        Clock::time_point until;
    };

    void Work();
    bool Paused(const std::string& address, Clock::time_point now) const;  // with mutex_ held
    void Judged(const std::string& address, bool allowed);                  // with mutex_ held
    std::deque<std::string>& TurnsOf(const std::string& address);           // with mutex_ held

    const std::shared_ptr<BasicAuth> users_;
    const Now now_;
    std::mutex mutex_;
    std::condition_variable work_;
    std::map<std::string, std::deque<Job>> waiting_;
    // Addresses with checks waiting, next first: those with no wrong password on record, and
    // the others, who go once the first have had their turn.
    std::deque<std::string> turns_, suspectTurns_;
    std::set<std::string> running_;  // addresses with a check running: one at a time each
    std::map<std::string, Pause> paused_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace kx70
