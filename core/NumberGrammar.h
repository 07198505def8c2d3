#pragma once
// The grammar of a number, with the locale's decimal separator:
// any spaces; an optional sign; digits with at most one decimal separator (at least one
// digit or the separator; a lone separator reads 0); optionally E or e, an optional sign
// and digits, which may be missing; any spaces. Nothing else is allowed.
#include <optional>
#include <string_view>

namespace kx70 {

// A number as written; the views point into the text it was read from.
struct DecimalNumber {
    bool negative = false;
    std::string_view integerDigits;
    std::string_view fractionDigits;
    bool negativeExponent = false;
    std::string_view exponentDigits;  // empty: no exponent
};

// The parts of the text, or nothing when the text breaks the grammar.
std::optional<DecimalNumber> ParseDecimalNumber(std::string_view text, std::string_view decimalSeparator);

}  // namespace kx70
