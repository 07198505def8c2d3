#pragma once
// How long to wait before connecting again: 1 s after the first failure, doubled after each
// further one, never more than 30 s. A refusal counts as a failure: a broker whose logins go
// through another service refuses them for a while when that service restarts. So does a
// connection that the broker ends within 30 s of accepting it, or before it took any message:
// only one that held longer, with a message taken, starts the waits over.
#include <algorithm>
#include <chrono>

namespace kx70 {

class ReconnectBackoff {
public:
    static constexpr std::chrono::seconds kFirst{1};
    static constexpr std::chrono::seconds kLongest{30};

    std::chrono::seconds Failed() {
        const std::chrono::seconds wait = next_;
        next_ = std::min(next_ * 2, kLongest);
        return wait;
    }
    void Held(std::chrono::steady_clock::duration connectedFor) {
        if (connectedFor >= kLongest) next_ = kFirst;
    }

private:
    std::chrono::seconds next_ = kFirst;
};

}  // namespace kx70
