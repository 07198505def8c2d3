#pragma once
// Exact decimal expansions of binary values, for writing number texts at chosen points.
#include <cstdint>
#include <string>

namespace kx70::differential {

// A decimal number as significant digits and the power of ten of the first one:
// digits "15", pointExponent 0 stands for 1.5.
struct DecimalDigits {
    std::string digits;
    std::int64_t pointExponent;
};

// (high * 2^64 + low) * 2^exponent, exactly. The value must not be 0.
DecimalDigits ExactDecimal(std::uint64_t high, std::uint64_t low, int exponent);

}  // namespace kx70::differential
