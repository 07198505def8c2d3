/*
 * Decodes one character at a time into a code point and its length in bytes, with length 0 for
 * bytes that form no valid one. The cut builds on that length: it tries the last few kept bytes as
 * starts and moves back when a character found there reaches past the limit.
 */
#include "platform/Utf8.h"

#include <cstdint>

namespace kx70 {

DecodedChar DecodeUtf8At(std::string_view bytes, std::size_t at) {
    const auto byteAt = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    const std::uint8_t lead = byteAt(at);
    if (lead < 0x80) return {lead, 1};

    std::size_t length = 0;
    char32_t codePoint = 0;
    char32_t smallest = 0;
    // 0xC0 and 0xC1 are left out as leads, since two bytes starting with them could code only
    // values below 0x80.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, codePoint = lead & 0x1Fu, smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, codePoint = lead & 0x0Fu, smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, codePoint = lead & 0x07u, smallest = 0x10000;
    } else {
        return {};
    }
    // Checked before the loop reads on. The start must lie inside the text, or the subtraction
    // would wrap.
    if (bytes.size() - at < length) return {};
    for (std::size_t i = 1; i < length; ++i) {
        const std::uint8_t next = byteAt(at + i);
        if ((next & 0xC0u) != 0x80u) return {};
        codePoint = (codePoint << 6) | (next & 0x3Fu);
    }
    // E0 80 80 passes the loop and gives 0, which is below 0x800 and so refused as longer than
    // needed.
    if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return {};
    return {codePoint, length};
}

std::size_t Utf8CutLength(std::string_view bytes, std::size_t maxBytes) {
    if (bytes.size() <= maxBytes) return bytes.size();
    // A character is at most 4 bytes long, so only the last 3 kept bytes can start one
    // that the cut splits.
    constexpr std::size_t kLongestSplit = 3;
    // With E2 82 AC and maxBytes 2, back 1 meets a continuation byte (length 0) and goes on; back
    // 2 finds length 3, more than 2, and cuts at 0.
    for (std::size_t back = 1; back <= kLongestSplit && back <= maxBytes; ++back) {
        const std::size_t start = maxBytes - back;
        const std::size_t length = DecodeUtf8At(bytes, start).length;
        if (length > back) return start;
        if (length != 0) break;  // a whole character ends before the cut
    }
    return maxBytes;
}

}  // namespace kx70
