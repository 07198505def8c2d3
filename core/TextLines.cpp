#include "core/TextLines.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

#include "platform/Errors.h"
#include "platform/UniqueFd.h"

namespace kx70 {

namespace {

bool IsBreak(char c) { return c == '\r' || c == '\n'; }

// Appends text with each of its line breaks written as LF, and one LF to end it.
void AppendWithLfBreaks(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!IsBreak(c)) {
            out += c;
            continue;
        }
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        out += '\n';
    }
    out += '\n';
}

// Reads at most limit bytes from fd; false on a read error.
bool ReadUpTo(int fd, std::size_t limit, std::string& out) {
    constexpr std::size_t kChunk = 64 * 1024;
    while (out.size() < limit) {
        const std::size_t before = out.size();
        out.resize(before + std::min(kChunk, limit - before));
        const ssize_t got = ::read(fd, out.data() + before, out.size() - before);
        if (got < 0) {
            const int err = errno;
            out.resize(before);
            if (err == EINTR) continue;
            return false;
        }
        out.resize(before + static_cast<std::size_t>(got));
        if (got == 0) break;
    }
    return true;
}

}  // namespace

TextLines TextLines::Parse(std::string bytes) {
    TextLines lines;
    lines.bytes_ = std::move(bytes);
    lines.IndexFrom(0);
    return lines;
}

TextLines TextLines::LoadFile(const std::string& path) {
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) throw EFOpenError(path);
    std::string bytes;
    // One byte past the capacity is enough to know the text is too large.
    if (!ReadUpTo(file.Get(), kPanelCapacity + 1, bytes)) throw EFOpenError(path);
    if (bytes.size() > kPanelCapacity) throw EMemoCapacityError();
    return Parse(std::move(bytes));
}

std::int32_t TextLines::Count() const {
    const std::size_t count = lines_.size() - firstLine_;
    constexpr auto kMaxCount = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(std::min(count, kMaxCount));
}

std::string_view TextLines::Line(std::int32_t index) const {
    if (index < 0 || index >= Count()) return {};
    const Span& span = lines_[firstLine_ + static_cast<std::size_t>(index)];
    return std::string_view(bytes_).substr(span.begin, std::min(span.end - span.begin, kMaxLineBytes));
}

void TextLines::AppendLine(std::string_view text) {
    // text may be a view into these very lines; it is copied before bytes_ can move.
    std::string appended;
    AppendWithLfBreaks(appended, text);
    EndWithLineBreak();
    const std::size_t offset = bytes_.size();
    bytes_ += appended;
    IndexFrom(offset);
}

void TextLines::DeleteFirstLine() {
    if (firstLine_ >= lines_.size()) return;
    ++firstLine_;
    if (firstLine_ == lines_.size()) {
        Clear();
        return;
    }
    CompactWhenMostlyDead();
}

void TextLines::Clear() {
    bytes_.clear();
    lines_.clear();
    firstLine_ = 0;
}

std::string_view TextLines::Bytes() const { return std::string_view(bytes_).substr(LiveBegin()); }

void TextLines::IndexFrom(std::size_t offset) {
    std::size_t begin = offset;
    while (begin < bytes_.size()) {
        const std::size_t end = bytes_.find_first_of("\r\n", begin);
        if (end == std::string::npos) {
            lines_.push_back({begin, bytes_.size()});
            return;
        }
        lines_.push_back({begin, end});
        const bool crLf = bytes_[end] == '\r' && end + 1 < bytes_.size() && bytes_[end + 1] == '\n';
        begin = end + (crLf ? 2 : 1);
    }
}

// Makes sure appended text starts a line of its own. A closing lone CR gains an LF, so that
// it stays one break even when the appended text begins with an empty line.
void TextLines::EndWithLineBreak() {
    if (bytes_.empty() || bytes_.back() == '\n') return;
    bytes_ += '\n';
}

// Drops the bytes of deleted lines once they outweigh the live text, so that deleting the
// first line costs, on average, time in proportion to that line's length.
void TextLines::CompactWhenMostlyDead() {
    const std::size_t dead = LiveBegin();
    if (dead < bytes_.size() - dead) return;
    bytes_.erase(0, dead);
    lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(firstLine_));
    for (Span& span : lines_) {
        span.begin -= dead;
        span.end -= dead;
    }
    firstLine_ = 0;
}

std::size_t TextLines::LiveBegin() const {
    return firstLine_ < lines_.size() ? lines_[firstLine_].begin : bytes_.size();
}

}  // namespace kx70
