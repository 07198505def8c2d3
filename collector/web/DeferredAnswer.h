#pragma once
// A request that waits for another thread: basic auth's verdict on its credentials (bcrypt
// takes its time on a thread of the password checks), or the answer of a route that answers
// later (/probe: a read on the collector's thread). Its connection is suspended meanwhile, so
// that no server thread waits, and resumed by whichever thread gives what it waits for.
//
// libmicrohttpd refuses to stop a daemon while a connection is suspended, so a stop answers
// every waiting request first (503 "kx70d is stopping") and gives them a moment to go out.
#include <microhttpd.h>

#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

#include "collector/web/Route.h"

namespace kx70 {

// What one request waits for: the first of a verdict or an answer counts, the rest are
// dropped. Given from any thread.
class Deferral {
public:
    // The check's verdict: let the request go on to its route, or not.
    void GiveVerdict(bool allowed);
    void GiveAnswer(RouteAnswer answer);

    std::optional<bool> Verdict();
    // The answer, once: nothing when none came, or it was taken already.
    std::optional<RouteAnswer> TakeAnswer();

private:
    friend class SuspendedRequests;
    bool Given() const { return answer_ || allowed_ || answerTaken_; }  // with mutex_ held
    void ResumeIfSuspended();                                           // with mutex_ held

    std::mutex mutex_;
    MHD_Connection* suspended_ = nullptr;  // while its connection waits
    std::optional<bool> allowed_;
    std::optional<RouteAnswer> answer_;
    bool answerTaken_ = false;
};

// An AnswerLater that gives its answer to the deferral.
AnswerLater AnswerInto(std::shared_ptr<Deferral> deferral);

// The requests of one daemon whose connections wait, suspended.
class SuspendedRequests {
public:
    using Entries = std::list<std::shared_ptr<Deferral>>;

    // A request that will wait for the deferral, before whatever gives it is asked: a stop from
    // now on answers it 503 and waits for it to end, suspended yet or not. Once stopping, it is
    // answered 503 at once.
    Entries::iterator Enter(const std::shared_ptr<Deferral>& deferral);
    // Suspends the connection until the deferral is given its verdict or answer, unless it has
    // one already: true when suspended.
    static bool Suspend(MHD_Connection* connection, Deferral& deferral);
    // The request has gone on with its verdict, or has ended: it no longer waits here.
    void Forget(Entries::iterator waiting);
    // Answers every waiting request 503, and waits a moment for their connections to take it;
    // none is suspended from now on.
    void AnswerAllForStop();

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    Entries waiting_;
    bool stopping_ = false;
};

}  // namespace kx70
