#pragma once
// Decimal texts to numbers, in extended precision, with the locale's decimal separator
// (grammar: core/NumberGrammar.h), and extended values to single precision. The results
// are the same on every processor.
#include <string_view>

#include "core/ExtendedNumber.h"

namespace kx70 {

// False when the text is not a number or its value lies beyond the extended range;
// a value too small for that range reads as 0 or a denormal.
bool TryTextToExtended(std::string_view text, std::string_view decimalSeparator, Extended& value);
#if KX70_LONG_DOUBLE_IS_EXTENDED
bool TryTextToExtended(std::string_view text, std::string_view decimalSeparator, long double& value);
#endif

// As TryTextToExtended; raises EConvertError naming the text when it is not a number.
Extended TextToExtended(std::string_view text, std::string_view decimalSeparator);

// The nearest single-precision value. Raises EOverflow when that would be infinite.
float ExtendedToSingle(const Extended& value);

}  // namespace kx70
