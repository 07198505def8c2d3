#pragma once
// The checks that decide whether the read buttons may be pressed.
#include <string_view>

namespace kx70 {

// A dotted address of four parts, each 0..255. The text is split at its first three dots
// (the fourth part keeps any later dots) and each part is judged by its first four
// characters only, blanks included.
bool IsValidIPAddress(std::string_view text);

// Digits only, at least one; no range check.
bool IsValidPort(std::string_view text);

}  // namespace kx70
