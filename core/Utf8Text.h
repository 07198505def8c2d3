#pragma once
// Texts a unit sent, made fit for one-line places that require UTF-8 (metric labels, web
// pages) by the rule the window's screen follows: valid UTF-8 sequences stay as they are,
// every other byte stands for its Latin-1 character, and control characters show as their
// pictures. No byte is lost, and nothing invalid or invisible goes out.
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

#include "core/VisibleControls.h"

namespace kx70 {

// Length of the strict UTF-8 sequence (shortest form, no surrogates, at most U+10FFFF) that
// starts at bytes[at]; 0 when none does.
std::size_t Utf8SequenceLength(std::string_view bytes, std::size_t at);

// Appends the UTF-8 form of the Latin-1 character `byte`.
inline void AppendLatin1(std::string& out, unsigned char byte) {
    out += static_cast<char>(0xC0 | (byte >> 6));
    out += static_cast<char>(0x80 | (byte & 0x3F));
}

inline constexpr std::size_t kWholeText = std::numeric_limits<std::size_t>::max();

// Appends bytes under the rule above, at most maxBytes of visible text: the text stops
// before the first character that would not fit whole, so a long text is cut on a character
// boundary and the work stays bounded by maxBytes, whatever the input's length. Each
// printable ASCII byte goes through writeAscii(out, byte), so that callers escape what their
// format needs in the same pass (an escape counts as the one byte it stands for).
template <class AsciiWriter>
void AppendVisibleUtf8(std::string& out, std::string_view bytes, AsciiWriter writeAscii,
                       std::size_t maxBytes = kWholeText) {
    std::size_t shown = 0;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (byte < 0x80) {
            const bool control = IsControlByte(byte);
            const std::size_t width = control ? kControlPictureBytes : 1;
            if (maxBytes - shown < width) return;
            shown += width;
            if (control)
                AppendControlPicture(out, byte);
            else
                writeAscii(out, bytes[at]);
            ++at;
            continue;
        }
        const std::size_t length = Utf8SequenceLength(bytes, at);
        const std::size_t width = length == 0 ? 2 : length;
        if (maxBytes - shown < width) return;
        shown += width;
        if (length == 0) {
            AppendLatin1(out, byte);
            ++at;
        } else {
            out.append(bytes.substr(at, length));
            at += length;
        }
    }
}

}  // namespace kx70
