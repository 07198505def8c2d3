/*
 * Points file descriptor 2 at an unnamed temporary file for the object's life, so text from stdio,
 * C++ streams and direct writes lands there and Text() can read it back.
 */
#pragma once
// Catches what this process writes to its standard error while the object lives.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace kx70::test {

class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        file_ = std::tmpfile();
        saved_ = ::dup(STDERR_FILENO);
        if (file_ == nullptr || saved_ < 0 || ::dup2(::fileno(file_), STDERR_FILENO) < 0)
            throw std::runtime_error("cannot capture stderr");
    }
    ~StderrCapture() {
        // Text still buffered must reach the file before descriptor 2 points at the real stderr
        // again.
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        std::fclose(file_);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Everything written so far.
    std::string Text() const {
        std::string text;
        char buffer[4096];
        for (off_t at = 0;;) {
            // pread leaves the file position alone; descriptor 2 shares it, so moving it would
            // misplace the next write.
            const ssize_t got = ::pread(::fileno(file_), buffer, sizeof buffer, at);
            if (got <= 0) return text;
            text.append(buffer, static_cast<std::size_t>(got));
            at += got;
        }
    }

private:
    std::FILE* file_ = nullptr;
    int saved_ = -1;
};

}  // namespace kx70::test
