#pragma once
// The lines of a text panel: the text as bytes plus where each line starts and ends.
// CR LF, a lone CR and a lone LF each end a line; a final empty line is not counted.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/LineSource.h"

namespace kx70 {

// A line reads as at most this many bytes.
inline constexpr std::size_t kMaxLineBytes = 4096;

// The most bytes a text panel holds; a larger load fails. A unit's document is under 1 KiB;
// a panel's widget costs about 10 µs and 130 bytes per line, so at this size even a text of
// nothing but line breaks is shown without holding up the window.
inline constexpr std::size_t kPanelCapacity = 16 * 1024;

class TextLines : public LineSource {
public:
    static TextLines Parse(std::string bytes);

    // Reads the whole file. Raises EFOpenError when it cannot be opened or read, and
    // EMemoCapacityError when it holds more than kPanelCapacity bytes.
    static TextLines LoadFile(const std::string& path);

    std::int32_t Count() const override;
    std::string_view Line(std::int32_t index) const override;

    // Adds text as the new last line; line breaks inside it split it into several lines.
    void AppendLine(std::string_view text);
    void DeleteFirstLine();
    void Clear();

    // The whole text, lines joined by their breaks.
    std::string_view Bytes() const;

private:
    struct Span {
        std::size_t begin;
        std::size_t end;  // where the line's break starts
    };

    // Indexes the lines of bytes_ from offset on.
    void IndexFrom(std::size_t offset);
    void EndWithLineBreak();
    void CompactWhenMostlyDead();
    std::size_t LiveBegin() const;

    std::string bytes_;
    std::vector<Span> lines_;
    std::size_t firstLine_ = 0;  // lines before it have been deleted; their bytes linger until compaction
};

}  // namespace kx70
