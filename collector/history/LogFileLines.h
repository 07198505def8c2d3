#pragma once
// The whole lines of a log file from an offset on, read in chunks of a fixed size, so a file of
// any length costs the same memory. A line longer than kMaxLineBytes is skipped, and a last
// line without its line end is left for later (it may be being written).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/UniqueFd.h"

namespace kx70 {

class LogFileLines {
public:
    static constexpr std::size_t kChunkBytes = 256 * 1024;
    static constexpr std::size_t kMaxLineBytes = 64 * 1024;

    // Nothing read when the file cannot be opened (Good() is false then).
    LogFileLines(const std::string& path, std::uint64_t offset = 0);

    bool Good() const { return fd_.Get() >= 0; }
    // The next whole line without its line end, or nothing at the end of what there is.
    std::optional<std::string_view> Next();
    // Where the line Next() returned last starts, and where the lines taken so far end.
    std::uint64_t LineOffset() const { return lineOffset_; }
    std::uint64_t EndOffset() const { return consumed_; }

private:
    bool fill();

    UniqueFd fd_;
    std::string buffer_;
    std::size_t start_ = 0;       // of the unread part of buffer_
    std::uint64_t bufferAt_ = 0;  // file offset of buffer_[0]
    std::uint64_t consumed_ = 0;
    std::uint64_t lineOffset_ = 0;
    bool skipping_ = false;  // inside an overlong line
    bool ended_ = false;
};

}  // namespace kx70
