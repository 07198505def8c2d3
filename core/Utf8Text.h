#pragma once
// Texts a unit sent, made fit for places that require UTF-8 (metric labels, web pages) by the
// rule the window's screen follows: valid UTF-8 sequences stay as they are, every other byte
// stands for its Latin-1 character. No byte is lost, and nothing invalid goes out.
#include <cstddef>
#include <string>
#include <string_view>

namespace kx70 {

// Length of the strict UTF-8 sequence (shortest form, no surrogates, at most U+10FFFF) that
// starts at bytes[at]; 0 when none does.
std::size_t Utf8SequenceLength(std::string_view bytes, std::size_t at);

// Appends the UTF-8 form of the Latin-1 character `byte`.
inline void AppendLatin1(std::string& out, unsigned char byte) {
    out += static_cast<char>(0xC0 | (byte >> 6));
    out += static_cast<char>(0x80 | (byte & 0x3F));
}

// Appends bytes under the rule above; each ASCII byte goes through writeAscii(out, byte),
// so that callers escape what their format needs in the same pass.
template <class AsciiWriter>
void AppendAsUtf8(std::string& out, std::string_view bytes, AsciiWriter writeAscii) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (byte < 0x80) {
            writeAscii(out, bytes[at]);
            ++at;
            continue;
        }
        const std::size_t length = Utf8SequenceLength(bytes, at);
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
