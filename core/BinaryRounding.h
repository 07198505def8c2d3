#pragma once
// Rounding an exactly known value to a binary floating-point format, to nearest with ties
// to even, as the x87 unit and IEEE 754 do it, denormals included.
#include <cstdint>
#include <optional>

namespace kx70 {

struct BinaryFormat {
    int precision;              // significand bits, at most 64
    std::int64_t minExponent;   // of the smallest normal value
    std::int64_t maxExponent;   // of the largest finite value
};

inline constexpr BinaryFormat kExtendedFormat{64, -16382, 16383};
inline constexpr BinaryFormat kSingleFormat{24, -126, 127};

// A value of the format: significand * 2^lastBitExponent (significand 0: zero).
struct RoundedBinary {
    std::uint64_t significand;
    std::int64_t lastBitExponent;
};

// The magnitude to round, (head + fraction) * 2^(exponent - 63): head has its top bit set,
// the fraction's first bit is halfBit and any further bit shows in sticky.
struct ExactBinary {
    std::uint64_t head;
    std::int64_t exponent;
    bool halfBit;
    bool sticky;
};

// The nearest value of the format, or nothing when that would be infinite.
std::optional<RoundedBinary> RoundToFormat(const ExactBinary& value, const BinaryFormat& format);

}  // namespace kx70
