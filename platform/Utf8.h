#pragma once
// Strict UTF-8 on byte texts: which bytes form a character and which do not.
#include <cstddef>
#include <string_view>

namespace kx70 {

struct DecodedChar {
    char32_t codePoint = 0;
    std::size_t length = 0;  // 0: no valid UTF-8 sequence starts here
};

// Decodes the sequence starting at byte `at`: shortest form only, no surrogates, at most
// U+10FFFF.
DecodedChar DecodeUtf8At(std::string_view bytes, std::size_t at);

// How many of the first maxBytes bytes to keep so that the cut does not fall inside a valid
// UTF-8 sequence: maxBytes, or less by the part of a character the cut would split. Bytes
// that are not UTF-8 are cut where they stand.
std::size_t Utf8CutLength(std::string_view bytes, std::size_t maxBytes);

}  // namespace kx70
