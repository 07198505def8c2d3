#pragma once
// What the fuzz targets share. A broken property stops the run with a message, and
// libFuzzer keeps the input that broke it.
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kx70::fuzz {

inline void Require(bool holds, const char* property) {
    if (holds) return;
    std::fprintf(stderr, "property broken: %s\n", property);
    std::abort();
}

// The decimal separators worth trying: the point, the comma, and the Arabic decimal
// separator, which takes two bytes.
inline constexpr std::string_view kDecimalSeparators[] = {".", ",", "\xd9\xab"};

}  // namespace kx70::fuzz
