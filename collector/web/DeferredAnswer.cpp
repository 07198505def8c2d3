/*
 * Hands a verdict or an answer from the thread that has it to the request that waits. A request is
 * entered, then suspended unless it was given something already, and at last forgotten through the
 * iterator Enter returned. Where both locks are held, the list's mutex is taken first and the
 * deferral's second; the reverse order could deadlock.
 */
#include "collector/web/DeferredAnswer.h"

#include <chrono>
#include <utility>

namespace kx70 {
namespace {

// At a stop, the time the waiting requests have to take their 503.
constexpr std::chrono::seconds kAnsweredAtStop{2};

RouteAnswer Stopping() {
    RouteAnswer answer;
    answer.status = MHD_HTTP_SERVICE_UNAVAILABLE;
    answer.contentType = "text/plain; charset=utf-8";
    answer.body = "kx70d is stopping\n";
    return answer;
}

}  // namespace

void Deferral::GiveVerdict(bool allowed) {
    const std::lock_guard lock(mutex_);
    if (Given()) return;
    allowed_ = allowed;
    ResumeIfSuspended();
}

void Deferral::GiveAnswer(RouteAnswer answer) {
    const std::lock_guard lock(mutex_);
    if (Given()) return;
    answer_ = std::move(answer);
    ResumeIfSuspended();
}

std::optional<bool> Deferral::Verdict() {
    const std::lock_guard lock(mutex_);
    return allowed_;
}

std::optional<RouteAnswer> Deferral::TakeAnswer() {
    const std::lock_guard lock(mutex_);
    if (!answer_) return std::nullopt;
    // Keeps Given true once answer_ is emptied, so that a late second answer is still dropped.
    answerTaken_ = true;
    return std::exchange(answer_, std::nullopt);
}

void Deferral::ResumeIfSuspended() {
    // The pointer is cleared as it is read, so one suspension is resumed at most once.
    if (MHD_Connection* connection = std::exchange(suspended_, nullptr)) MHD_resume_connection(connection);
}

AnswerLater AnswerInto(std::shared_ptr<Deferral> deferral) {
    return [deferral = std::move(deferral)](RouteAnswer answer) { deferral->GiveAnswer(std::move(answer)); };
}

SuspendedRequests::Entries::iterator SuspendedRequests::Enter(const std::shared_ptr<Deferral>& deferral) {
    const std::lock_guard lock(mutex_);
    if (stopping_) deferral->GiveAnswer(Stopping());
    return waiting_.insert(waiting_.end(), deferral);
}

bool SuspendedRequests::Suspend(MHD_Connection* connection, Deferral& deferral) {
    // Held across the test and the suspension: a giver comes either before, and nothing is
    // suspended, or after, and finds the connection to resume. In between, its resume would be
    // missed.
    const std::lock_guard lock(deferral.mutex_);
    if (deferral.Given()) return false;
    deferral.suspended_ = connection;
    MHD_suspend_connection(connection);
    return true;
}

void SuspendedRequests::Forget(Entries::iterator waiting) {
    {
        const std::lock_guard lock(mutex_);
        waiting_.erase(waiting);
    }
    ended_.notify_all();
}

void SuspendedRequests::AnswerAllForStop() {
    // The daemon's threads send the answers of the requests resumed here, unless it stops
    // first: it is given a moment for them.
    std::unique_lock lock(mutex_);
    stopping_ = true;
    for (const auto& deferral : waiting_) deferral->GiveAnswer(Stopping());
    // The wait lets go of the mutex, so Forget can take requests off the list meanwhile.
    ended_.wait_for(lock, kAnsweredAtStop, [this] { return waiting_.empty(); });
}

}  // namespace kx70
