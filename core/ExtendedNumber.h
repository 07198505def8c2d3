#pragma once
// Extended precision as the x87 unit stores it: a sign, a 15-bit exponent and a 64-bit
// significand with its leading bit. Held in plain integers and computed without floating
// point, so that every processor reads a text as the same value.
#include <cfloat>
#include <cstdint>
#include <optional>

#include "core/NumberGrammar.h"

// Where long double is this very format (x86), the two convert both ways without loss.
#if LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384
#define KX70_LONG_DOUBLE_IS_EXTENDED 1
#else
#define KX70_LONG_DOUBLE_IS_EXTENDED 0
#endif

namespace kx70 {

inline constexpr std::uint16_t kExtendedBias = 16383;
inline constexpr std::uint16_t kExtendedInfiniteExponent = 0x7fff;  // infinity or not a number

struct Extended {
    bool negative = false;
    std::uint16_t exponent = 0;     // biased; 0 for zero and denormals
    std::uint64_t significand = 0;  // with its leading bit, which denormals lack

    constexpr Extended() = default;
    constexpr Extended(bool negative_, std::uint16_t exponent_, std::uint64_t significand_)
        : negative(negative_), exponent(exponent_), significand(significand_) {}
#if KX70_LONG_DOUBLE_IS_EXTENDED
    Extended(long double value);
    operator long double() const;
#endif
};

// The nearest extended value to the number, or nothing when that would be infinite.
// A value too small for the range reads as 0 or a denormal, keeping its sign.
std::optional<Extended> DecimalToExtended(const DecimalNumber& number);

}  // namespace kx70
