/*
 * Hands out a file's lines from one buffer that fill() tops up, while tracking file offsets so
 * that a later reader can resume at EndOffset().
 */
#include "collector/history/LogFileLines.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace kx70 {

LogFileLines::LogFileLines(const std::string& path, std::uint64_t offset)
    : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), bufferAt_(offset), consumed_(offset), lineOffset_(offset) {
    buffer_.reserve(kChunkBytes + kMaxLineBytes);
}

bool LogFileLines::fill() {
    if (ended_ || !Good()) return false;
    // Keep the unfinished line, drop what was taken.
    buffer_.erase(0, start_);
    bufferAt_ += start_;
    start_ = 0;
    const std::size_t had = buffer_.size();
    buffer_.resize(had + kChunkBytes);
    ssize_t got;
    do {
        // Reads at an explicit offset, right behind the bytes kept from the unfinished line.
        got = ::pread(fd_.Get(), buffer_.data() + had, kChunkBytes, static_cast<off_t>(bufferAt_ + had));
    } while (got < 0 && errno == EINTR);
    buffer_.resize(had + (got > 0 ? static_cast<std::size_t>(got) : 0));
    // End of file and a read error both end this object for good; growth is seen by a new one.
    if (got <= 0) ended_ = true;
    return got > 0;
}

std::optional<std::string_view> LogFileLines::Next() {
    for (;;) {
        const std::size_t end = buffer_.find('\n', start_);
        if (end == std::string::npos) {
            if (buffer_.size() - start_ > kMaxLineBytes) {  // an overlong line: drop what there is of it
                skipping_ = true;
                start_ = buffer_.size();
            }
            if (!fill()) return std::nullopt;
            continue;
        }
        std::string_view line(buffer_.data() + start_, end - start_);
        const std::uint64_t lineStart = bufferAt_ + start_;
        start_ = end + 1;
        // Moves only past a line end, skipped lines included, so an unfinished last line is read
        // again.
        consumed_ = bufferAt_ + start_;
        if (std::exchange(skipping_, false) || line.size() > kMaxLineBytes) continue;
        if (line.ends_with('\r')) line.remove_suffix(1);
        lineOffset_ = lineStart;
        // The view points into buffer_ and is valid until the next call.
        return line;
    }
}

}  // namespace kx70
