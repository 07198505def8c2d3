#pragma once
// The one text-to-integer conversion the program uses, for the address check and the
// settings file alike.
#include <cstdint>
#include <optional>
#include <string_view>

namespace kx70 {

// Leading blanks are skipped; then either an optional "+" or "-" and decimal digits, or
// "$" and hexadecimal digits of either case. Nothing may follow, not even a blank.
// Decimal values must fit a signed 32-bit integer; up to eight hexadecimal digits are
// taken as a 32-bit pattern ("$FFFFFFFF" is -1), more never convert.
std::optional<std::int32_t> StrToIntOrNone(std::string_view text);

}  // namespace kx70
