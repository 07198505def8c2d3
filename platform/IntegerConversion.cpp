/*
 * Turns text into a 32-bit integer, or into nothing when any character does not fit the form.
 * StrToIntOrNone drops leading spaces and picks the reader by the first character left: a dollar
 * sign leads to HexPattern, anything else to SignedDecimal.
 */
#include "platform/IntegerConversion.h"

#include <limits>

namespace kx70 {

namespace {

constexpr std::size_t kMaxHexDigits = 8;

std::optional<int> HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return std::nullopt;
}

// Each digit moves the pattern up four bits: "1F" gives 1, then 16 + 15 = 31. Leading zeros count
// towards the eight digits, which just fill the 32 bits.
std::optional<std::int32_t> HexPattern(std::string_view digits) {
    if (digits.empty() || digits.size() > kMaxHexDigits) return std::nullopt;
    std::uint32_t pattern = 0;
    for (const char c : digits) {
        const auto digit = HexDigitValue(c);
        if (!digit) return std::nullopt;
        pattern = (pattern << 4) | static_cast<std::uint32_t>(*digit);
    }
    return static_cast<std::int32_t>(pattern);
}

std::optional<std::int32_t> SignedDecimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // A sign alone ends here; the loop would otherwise leave it as 0.
    if (text.empty()) return std::nullopt;
    // Accumulate the magnitude in 64 bits and stop as soon as it leaves the 32-bit range,
    // so any number of leading zeros is fine and no digit count can overflow.
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min())
                                        : std::numeric_limits<std::int32_t>::max();
    std::int64_t magnitude = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        magnitude = magnitude * 10 + (c - '0');
        // 2147483648 passes only after a minus sign, as the lowest 32-bit value.
        if (magnitude > limit) return std::nullopt;
    }
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

}  // namespace

std::optional<std::int32_t> StrToIntOrNone(std::string_view text) {
    const auto start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return std::nullopt;
    text.remove_prefix(start);
    // A sign before the dollar goes to SignedDecimal and fails there, so "-$10" gives nothing.
    if (text.front() == '$') return HexPattern(text.substr(1));
    return SignedDecimal(text);
}

}  // namespace kx70
