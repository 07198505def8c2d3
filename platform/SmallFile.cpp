/*
 * Collects a file in pieces of up to 64 KiB until its end or until the bound is passed.
 */
#include "platform/SmallFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/Errors.h"
#include "platform/UniqueFd.h"

namespace kx70 {

std::string ReadSmallFile(const std::string& path, std::size_t maxBytes, std::string& content) {
    content.clear();
    // O_NONBLOCK keeps the open from waiting on a named pipe without a writer.
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.Get() < 0) return "cannot read: " + SystemErrorText(errno);
    char buffer[64 * 1024];
    // A file of exactly maxBytes still gets the read that returns 0; one byte more ends the loop.
    while (content.size() <= maxBytes) {
        const ssize_t got = ::read(file.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return "cannot read: " + SystemErrorText(errno);
        if (got == 0) return {};
        content.append(buffer, static_cast<std::size_t>(got));
    }
    content.clear();
    return "larger than " + std::to_string(maxBytes / 1024) + " KiB";
}

}  // namespace kx70
