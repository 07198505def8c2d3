#pragma once
// A program run as a child process for a test: its standard output and error collected as
// they come, waits on what it writes or on its end (each with a bound), and a stop by its
// pid when the test is done with it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace kx70::test {

class ChildProcess {
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& args) {
        int out[2], err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        const int failed = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        streams_[0].fd = out[0];
        streams_[1].fd = err[0];
        if (failed != 0) {
            pid_ = -1;
            throw std::runtime_error("cannot start " + program);
        }
    }

    ~ChildProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (Stream& stream : streams_)
            if (stream.fd >= 0) ::close(stream.fd);
    }

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }
    void Signal(int signal) const { ::kill(pid_, signal); }

    const std::string& Out() const { return streams_[0].text; }
    const std::string& Err() const { return streams_[1].text; }

    // True once standard output (or error) holds text.
    bool WaitForOut(const std::string& text, std::chrono::milliseconds bound) { return waitFor(0, text, bound); }
    bool WaitForErr(const std::string& text, std::chrono::milliseconds bound) { return waitFor(1, text, bound); }

    // The exit status once the child has ended by itself within the bound; nothing when it
    // did not, or when a signal ended it.
    std::optional<int> WaitForExit(std::chrono::milliseconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (true) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                while (pump(std::chrono::steady_clock::now())) {
                }
                if (WIFEXITED(status)) return WEXITSTATUS(status);
                return std::nullopt;
            }
            if (!pump(deadline) && std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        }
    }

private:
    struct Stream {
        int fd = -1;
        std::string text;
    };

    bool waitFor(int which, const std::string& text, std::chrono::milliseconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (streams_[which].text.find(text) == std::string::npos)
            if (!pump(deadline) && std::chrono::steady_clock::now() >= deadline) return false;
        return true;
    }

    // Takes in what is there, waiting until the deadline (at most 50 ms, so an ended child
    // is noticed). False when nothing came.
    bool pump(std::chrono::steady_clock::time_point deadline) {
        pollfd fds[2] = {{streams_[0].fd, POLLIN, 0}, {streams_[1].fd, POLLIN, 0}};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const int wait = static_cast<int>(std::clamp<long long>(left.count(), 0, 50));
        if (::poll(fds, 2, wait) <= 0) return false;
        bool got = false;
        for (int i = 0; i < 2; ++i) {
            if ((fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
            char buffer[4096];
            const ssize_t count = ::read(streams_[i].fd, buffer, sizeof buffer);
            if (count > 0) {
                streams_[i].text.append(buffer, static_cast<std::size_t>(count));
                got = true;
            } else {  // its end: closed, so poll no longer reports it
                ::close(streams_[i].fd);
                streams_[i].fd = -1;
            }
        }
        return got;
    }

    pid_t pid_ = -1;
    Stream streams_[2];
};

}  // namespace kx70::test
