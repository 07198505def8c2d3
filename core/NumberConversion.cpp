/*
 * Turns text into an extended value and narrows extended values to floats by integer arithmetic on
 * their bits. Text goes through ParseDecimalNumber and then DecimalToExtended; a failure in either
 * gives false from the Try functions and EConvertError from TextToExtended. The output value is
 * written only on success.
 */
#include "core/NumberConversion.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>

#include "core/BinaryRounding.h"
#include "platform/Errors.h"

namespace kx70 {

bool TryTextToExtended(std::string_view text, std::string_view decimalSeparator, Extended& value) {
    const std::optional<DecimalNumber> number = ParseDecimalNumber(text, decimalSeparator);
    if (!number) return false;
    const std::optional<Extended> result = DecimalToExtended(*number);
    if (!result) return false;
    value = *result;
    return true;
}

#if KX70_LONG_DOUBLE_IS_EXTENDED
bool TryTextToExtended(std::string_view text, std::string_view decimalSeparator, long double& value) {
    Extended result;
    if (!TryTextToExtended(text, decimalSeparator, result)) return false;
    value = result;
    return true;
}
#endif

Extended TextToExtended(std::string_view text, std::string_view decimalSeparator) {
    Extended value;
    if (!TryTextToExtended(text, decimalSeparator, value)) throw EConvertError::InvalidFloat(text);
    return value;
}

float ExtendedToSingle(const Extended& value) {
    constexpr std::uint32_t kSignBit = 0x8000'0000;
    const std::uint32_t sign = value.negative ? kSignBit : 0;
    if (value.exponent == kExtendedInfiniteExponent) {
        // The shift drops the leading bit: if nothing is left the value is infinite, otherwise it
        // is not a number and becomes a quiet NaN.
        if ((value.significand << 1) == 0) throw EOverflow();
        return std::bit_cast<float>(sign | std::bit_cast<std::uint32_t>(std::numeric_limits<float>::quiet_NaN()));
    }
    if (value.significand == 0) return std::bit_cast<float>(sign);
    // Denormals share the exponent of the smallest normal value.
    const int leadingZeros = std::countl_zero(value.significand);
    // Moving the top set bit to bit 63 lowers the exponent equally: exponent 0 with bit 62 on top
    // gives 1 - 16383 - 1 = -16383.
    const ExactBinary exact{value.significand << leadingZeros,
                            std::max<std::int64_t>(value.exponent, 1) - kExtendedBias - leadingZeros, false, false};
    const std::optional<RoundedBinary> rounded = RoundToFormat(exact, kSingleFormat);
    if (!rounded) throw EOverflow();
    constexpr int kFractionBits = 23;
    constexpr std::int64_t kSingleBias = 127;
    auto bits = static_cast<std::uint32_t>(rounded->significand);
    // Bit 23 marks a normal value and gives way to the biased exponent, for 1.0 -23 + 23 + 127 =
    // 127. Without it the bits already form a denormal or zero.
    if ((bits >> kFractionBits) != 0) {
        const auto biased = static_cast<std::uint32_t>(rounded->lastBitExponent + kFractionBits + kSingleBias);
        bits = (biased << kFractionBits) | (bits & ((std::uint32_t{1} << kFractionBits) - 1));
    }
    return std::bit_cast<float>(sign | bits);
}

}  // namespace kx70
