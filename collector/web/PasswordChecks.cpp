#include "collector/web/PasswordChecks.h"

#include <cstring>

namespace kx70 {

PasswordChecks::PasswordChecks(std::shared_ptr<BasicAuth> users, Now now) : users_(std::move(users)), now_(std::move(now)) {
    for (int i = 0; i < kWorkers; ++i) workers_.emplace_back([this] { Work(); });
}

PasswordChecks::~PasswordChecks() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    for (auto& [address, jobs] : waiting_)
        for (Job& job : jobs) {
            ::explicit_bzero(job.password.data(), job.password.size());
            job.verdict(false);
        }
}

void PasswordChecks::Check(const std::string& address, std::string_view user, std::string_view password,
                           Verdict verdict) {
    if (users_->Remembers(user, password)) return verdict(true);
    {
        const std::lock_guard lock(mutex_);
        const auto queue = waiting_.find(address);
        const bool room = queue == waiting_.end() ? waiting_.size() < kWaitingAddresses
                                                  : queue->second.size() < kWaitingPerAddress;
        if (!stopping_ && room && !Paused(address, now_())) {
            std::deque<Job>& jobs = queue == waiting_.end() ? waiting_[address] : queue->second;
            if (jobs.empty() && !running_.contains(address)) TurnsOf(address).push_back(address);
            jobs.push_back(Job{std::string(user), std::string(password), std::move(verdict)});
            work_.notify_one();
            return;
        }
    }
    verdict(false);
}

void PasswordChecks::Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return stopping_ || !turns_.empty() || !suspectTurns_.empty(); });
        if (stopping_) return;
        std::deque<std::string>& next = turns_.empty() ? suspectTurns_ : turns_;
        const std::string address = std::move(next.front());
        next.pop_front();
        const auto queue = waiting_.find(address);
        Job job = std::move(queue->second.front());
        queue->second.pop_front();
        if (queue->second.empty()) waiting_.erase(queue);
        running_.insert(address);
        // A check that waited while its address was paused costs no bcrypt.
        const bool paused = Paused(address, now_());
        lock.unlock();
        const bool allowed = !paused && users_->Allows(job.user, job.password);
        ::explicit_bzero(job.password.data(), job.password.size());
        lock.lock();
        if (!paused) Judged(address, allowed);
        // The address's next check, if any, after every other address's, once this one is judged.
        running_.erase(address);
        if (waiting_.contains(address)) TurnsOf(address).push_back(address);
        lock.unlock();
        job.verdict(allowed);
        lock.lock();
    }
}

std::deque<std::string>& PasswordChecks::TurnsOf(const std::string& address) {
    return paused_.contains(address) ? suspectTurns_ : turns_;
}

bool PasswordChecks::Paused(const std::string& address, Clock::time_point now) const {
    const auto pause = paused_.find(address);
    return pause != paused_.end() && now < pause->second.until;
}

void PasswordChecks::Judged(const std::string& address, bool allowed) {
    if (allowed) {
        paused_.erase(address);
        return;
    }
    const Clock::time_point now = now_();
    if (paused_.size() >= kPausedAddresses && !paused_.contains(address))
        std::erase_if(paused_, [&](const auto& entry) { return entry.second.until <= now; });
    if (paused_.size() >= kPausedAddresses && !paused_.contains(address)) return;  // slowed by the turns alone
    Pause& pause = paused_[address];
    const int doublings = std::min(pause.wrongPasswords++, 4);
    pause.until = now + std::min(kFirstPause * (1 << doublings), kLongestPause);
}

}  // namespace kx70
