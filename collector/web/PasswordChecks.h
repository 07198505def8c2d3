#pragma once
// Basic-auth checks that a flood of wrong passwords cannot starve, run on threads of their own
// so that the server's threads never wait for bcrypt:
// - A remembered pair (BasicAuth) is answered at once.
// - Any other pair waits its turn for one of kWorkers bcrypt threads. Source addresses take
//   turns, one check each (and one at a time), and addresses that have sent no wrong
//   password go before those that have: fifty addresses sending wrong passwords cost a right
//   password from another address at most one check of each of them.
// - An address whose password was wrong is paused, for a time that doubles with each wrong
//   one (first to longest) and ends with a right one: its checks meanwhile cost no bcrypt and
//   are refused when the pause ends, so a client that tries again at once is slowed to a few
//   tries per pause. Beyond kWaitingPerAddress of them, refused at once.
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

// How long an address is paused after its first wrong password, doubling up to the longest.
struct PasswordPauses {
    std::chrono::milliseconds first{1000};
    std::chrono::milliseconds longest{16000};
};

class PasswordChecks {
public:
    static constexpr int kWorkers = 3;
    static constexpr std::size_t kWaitingPerAddress = 4;
    static constexpr std::size_t kWaitingAddresses = 1024;
    static constexpr std::size_t kPausedAddresses = 4096;  // remembered at most

    using Clock = std::chrono::steady_clock;
    using Verdict = std::function<void(bool allowed)>;

    explicit PasswordChecks(std::shared_ptr<BasicAuth> users, PasswordPauses pauses = {});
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
    struct Refusal {
        std::string address;
        Verdict verdict;
    };

    void Work();
    void RunTurn(std::unique_lock<std::mutex>& lock);                       // one bcrypt check
    const Pause* PauseOf(const std::string& address, Clock::time_point now) const;  // with mutex_ held
    void Judged(const std::string& address, bool allowed);                  // with mutex_ held
    std::deque<std::string>& TurnsOf(const std::string& address);           // with mutex_ held

    const std::shared_ptr<BasicAuth> users_;
    const PasswordPauses pauses_;
    std::mutex mutex_;
    std::condition_variable work_;
    std::map<std::string, std::deque<Job>> waiting_;
    // Addresses with checks waiting, next first: those with no wrong password on record, and
    // the others, who go once the first have had their turn.
    std::deque<std::string> turns_, suspectTurns_;
    std::set<std::string> running_;  // addresses with a check running: one at a time each
    std::map<std::string, Pause> paused_;
    std::multimap<Clock::time_point, Refusal> refusals_;  // of paused addresses, when their pause ends
    std::map<std::string, std::size_t> refusalsPerAddress_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace kx70
