#pragma once
// Whole numbers of up to kBigNaturalBits bits, in 32-bit limbs that every processor handles
// the same way. Only what exact decimal-to-binary conversion needs. The storage lives in the
// object, so a conversion never allocates.
#include <array>
#include <cstddef>
#include <cstdint>

namespace kx70 {

// Enough for the digits that can decide a rounding in extended precision (about 38,500 bits)
// with room for the shifts that conversion makes.
inline constexpr std::size_t kBigNaturalLimbs = 1240;
inline constexpr std::size_t kBigNaturalBits = kBigNaturalLimbs * 32;
inline constexpr std::size_t kLargestPowerOfFive = 16800;

class BigNatural {
public:
    BigNatural() = default;
    explicit BigNatural(std::uint32_t value);
    // Copies only the limbs in use.
    BigNatural(const BigNatural& other);
    BigNatural& operator=(const BigNatural& other);

    bool IsZero() const { return size_ == 0; }
    std::size_t BitLength() const;

    // Bits [from, from + count) as a number, count at most 64; bits beyond the top read 0.
    std::uint64_t Bits(std::size_t from, std::size_t count) const;
    bool AnyBitBelow(std::size_t position) const;

    // *this = *this * factor + addend.
    void MultiplyAdd(std::uint32_t factor, std::uint32_t addend);
    void MultiplyByPowerOfFive(std::size_t exponent);
    void Multiply(const BigNatural& factor);
    void ShiftLeft(std::size_t bits);

    // Sets quotient to *this / divisor (divisor not 0) and tells whether a remainder is left.
    // Both *this and divisor are used as scratch space and hold no useful value afterwards.
    bool DivideInto(BigNatural& divisor, BigNatural& quotient);

    // 5^exponent, for exponents up to kLargestPowerOfFive.
    static BigNatural PowerOfFive(std::size_t exponent);

private:
    void Trim();
    bool DivideBySmall(std::uint32_t divisor, BigNatural& quotient);

    std::array<std::uint32_t, kBigNaturalLimbs + 1> limbs_;  // one spare limb for the division
    std::size_t size_ = 0;                                   // limbs in use, the top one not 0
};

}  // namespace kx70
