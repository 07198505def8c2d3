#pragma once
// Decimal texts to numbers, in extended precision, with the locale's decimal separator.
//
// A number is: any spaces; an optional sign; digits with at most one decimal separator
// (at least one digit or the separator; a lone separator reads 0); optionally E or e, an
// optional sign and digits, which may be missing; any spaces. Nothing else is allowed.
#include <cfloat>
#include <string_view>

namespace kx70 {

static_assert(LDBL_MANT_DIG == 64, "extended precision needs the 64-bit significand of long double");

// False when the text is not a number or its value lies beyond the range of long double;
// a value too small for that range reads as 0 or a denormal.
bool TryTextToExtended(std::string_view text, std::string_view decimalSeparator, long double& value);

// As TryTextToExtended; raises EConvertError naming the text when it is not a number.
long double TextToExtended(std::string_view text, std::string_view decimalSeparator);

// The nearest single-precision value. Raises EOverflow when that would be infinite.
float ExtendedToSingle(long double value);

}  // namespace kx70
