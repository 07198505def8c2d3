#pragma once
// One line per converted text: "I" for a refused text, else "V", the extended value's sign,
// exponent and significand in hex, and the single's bits in hex or "O" for an overflow.
#include <optional>
#include <string>

#include "NumberCases.h"
#include "core/ExtendedNumber.h"

namespace kx70::differential {

// value: nothing for a refused text; single: nothing for an overflow.
std::string ResultText(const std::optional<Extended>& value, const std::optional<float>& single);

// The result of the program's own conversion.
std::string ConvertedResult(const NumberCase& numberCase);

}  // namespace kx70::differential
