/*
 * Answers password checks on worker threads that share one mutex and one condition variable. Check
 * either calls the verdict on the caller's thread or files a job or a delayed refusal; Work picks
 * up whichever is ready, and RunTurn does one bcrypt check with the mutex released. The queues,
 * the turn lists and the pauses change under that mutex, while each verdict is called without it,
 * so a verdict may itself call Check.
 */
#include "collector/web/PasswordChecks.h"

#include <cstring>

namespace kx70 {

PasswordChecks::PasswordChecks(std::shared_ptr<BasicAuth> users, PasswordPauses pauses)
    : users_(std::move(users)), pauses_(pauses) {
    // Started in the body, when the members that Work uses have been initialized.
    for (int i = 0; i < kWorkers; ++i) workers_.emplace_back([this] { Work(); });
}

PasswordChecks::~PasswordChecks() {
    {
        // Set under the mutex, so that no worker can test stopping_ as false and then fall asleep
        // past the notification.
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    // With the workers joined, nothing else takes jobs out, so the leftovers are refused here
    // without the mutex.
    for (auto& [address, jobs] : waiting_)
        for (Job& job : jobs) {
            ::explicit_bzero(job.password.data(), job.password.size());
            job.verdict(false);
        }
    for (auto& [due, refusal] : refusals_) refusal.verdict(false);
}

void PasswordChecks::Check(const std::string& address, std::string_view user, std::string_view password,
                           Verdict verdict) {
    if (users_->Remembers(user, password)) return verdict(true);
    {
        const std::lock_guard lock(mutex_);
        if (const Pause* pause = PauseOf(address, Clock::now()); pause != nullptr && !stopping_) {
            std::size_t& refusals = refusalsPerAddress_[address];
            if (refusals < kWaitingPerAddress) {
                ++refusals;
                refusals_.emplace(pause->until, Refusal{address, std::move(verdict)});
                // Wakes a worker even though nothing is due yet: this pause may end before the
                // time the sleeping ones wait for.
                work_.notify_one();
                return;
            }
        } else if (!stopping_) {
            const auto queue = waiting_.find(address);
            // A new address counts against the number of addresses, a known one against the length
            // of its own queue.
            const bool room = queue == waiting_.end() ? waiting_.size() < kWaitingAddresses
                                                      : queue->second.size() < kWaitingPerAddress;
            if (room) {
                std::deque<Job>& jobs = queue == waiting_.end() ? waiting_[address] : queue->second;
                // An address stands in the turn lists once while it has jobs and none running;
                // RunTurn puts it back after a running one. RunTurn takes front() of its queue
                // unchecked because of this.
                if (jobs.empty() && !running_.contains(address)) TurnsOf(address).push_back(address);
                jobs.push_back(Job{std::string(user), std::string(password), std::move(verdict)});
                work_.notify_one();
                return;
            }
        }
    }
    verdict(false);
}

void PasswordChecks::Work() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (!refusals_.empty() && refusals_.begin()->first <= Clock::now()) {
            Refusal refusal = std::move(refusals_.begin()->second);
            refusals_.erase(refusals_.begin());
            if (const auto count = refusalsPerAddress_.find(refusal.address); --count->second == 0)
                refusalsPerAddress_.erase(count);
            lock.unlock();
            refusal.verdict(false);
            lock.lock();
        } else if (!turns_.empty() || !suspectTurns_.empty()) {
            RunTurn(lock);
        } else if (refusals_.empty()) {
            work_.wait(lock);
        } else {
            const Clock::time_point due = refusals_.begin()->first;  // a copy: the entry may go meanwhile
            work_.wait_until(lock, due);
        }
    }
}

void PasswordChecks::RunTurn(std::unique_lock<std::mutex>& lock) {
    std::deque<std::string>& next = turns_.empty() ? suspectTurns_ : turns_;
    const std::string address = std::move(next.front());
    next.pop_front();
    const auto queue = waiting_.find(address);
    Job job = std::move(queue->second.front());
    queue->second.pop_front();
    if (queue->second.empty()) waiting_.erase(queue);
    running_.insert(address);
    // A check that waited while its address became paused costs no bcrypt.
    const bool paused = PauseOf(address, Clock::now()) != nullptr;
    lock.unlock();
    const bool allowed = !paused && users_->Allows(job.user, job.password);
    ::explicit_bzero(job.password.data(), job.password.size());
    lock.lock();
    // Judged before TurnsOf is asked, so a wrong password sends the address's next check to
    // suspectTurns_ at once. A check skipped for a pause is not judged and does not lengthen it.
    if (!paused) Judged(address, allowed);
    // The address's next check, if any, after every other address's, once this one is judged.
    running_.erase(address);
    if (waiting_.contains(address)) TurnsOf(address).push_back(address);
    lock.unlock();
    job.verdict(allowed);
    lock.lock();
}

std::deque<std::string>& PasswordChecks::TurnsOf(const std::string& address) {
    // Entries outlive their pause, so an address stays a suspect after it ends, until a right
    // password or the sweep in Judged removes it.
    return paused_.contains(address) ? suspectTurns_ : turns_;
}

const PasswordChecks::Pause* PasswordChecks::PauseOf(const std::string& address, Clock::time_point now) const {
    const auto pause = paused_.find(address);
    return pause != paused_.end() && now < pause->second.until ? &pause->second : nullptr;
}

void PasswordChecks::Judged(const std::string& address, bool allowed) {
    if (allowed) {
        paused_.erase(address);
        return;
    }
    const Clock::time_point now = Clock::now();
    // The sweep runs only when a new address finds the map full, and drops ended pauses along with
    // their counts.
    if (paused_.size() >= kPausedAddresses && !paused_.contains(address))
        std::erase_if(paused_, [&](const auto& entry) { return entry.second.until <= now; });
    if (paused_.size() >= kPausedAddresses && !paused_.contains(address)) return;  // slowed by the turns alone
    Pause& pause = paused_[address];
    // With the default pauses, wrong passwords in a row give 1, 2, 4, 8, then 16 seconds from the
    // fifth on. The cap of 8 keeps the shift small however high the count goes.
    const int doublings = std::min(pause.wrongPasswords++, 8);
    pause.until = now + std::min(pauses_.first * (1 << doublings), pauses_.longest);
}

}  // namespace kx70
