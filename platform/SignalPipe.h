#pragma once
// Signals, turned into bytes the event loop can wait for: a signal handler may only write to
// a descriptor, so each caught signal's number is written to one end of a socket pair and
// the loop watches the other. One per process: the handlers know a single pipe.
#include <initializer_list>
#include <vector>

namespace kx70 {

class SignalPipe {
public:
    // Catches signals from now on. Raises std::runtime_error when the pipe cannot be made.
    explicit SignalPipe(std::initializer_list<int> caught);
    ~SignalPipe();  // the signals' default actions again
    SignalPipe(const SignalPipe&) = delete;
    SignalPipe& operator=(const SignalPipe&) = delete;

    // Readable while caught signals wait to be taken.
    int ReadEnd() const { return ends_[1]; }
    // The signals caught since the last call, in the order they came; never waits.
    std::vector<int> Take();

private:
    static void OnSignal(int signal);

    std::vector<int> signals_;
    int ends_[2] = {-1, -1};  // the handler writes to [0]
};

}  // namespace kx70
