#pragma once
// Letter case of ASCII alone: names in settings, protocol words and hash keys match without
// regard to it, whatever the locale, and bytes past ASCII stay as they are.
#include <algorithm>
#include <string_view>

namespace kx70 {

constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

}  // namespace kx70
