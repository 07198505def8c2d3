#pragma once
// A file descriptor that is closed when its owner goes, whichever way.
#include <unistd.h>
#include <utility>

namespace kx70 {

class UniqueFd {
public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return fd_; }
    // Hands the descriptor over to a new owner: it is no longer closed here.
    int Release() { return std::exchange(fd_, -1); }
    // Closes now and tells whether the close worked.
    bool Close() { return ::close(std::exchange(fd_, -1)) == 0; }

private:
    int fd_;
};

}  // namespace kx70
