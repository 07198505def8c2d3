#include "core/ExtendedNumber.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "core/BigNatural.h"
#include "core/BinaryRounding.h"

namespace kx70 {

namespace {

// Every value halfway between two neighbouring extended values has at most 11,515
// significant digits, so later digits only tell whether the value lies above those kept.
constexpr std::size_t kDecidingDigits = 11520;
// From 10^4933 on every value is beyond the range; below 10^-4951, under half the smallest
// denormal, every value reads 0.
constexpr std::int64_t kLargestDecimalExponent = 4933;
constexpr std::int64_t kZeroDecimalExponent = -4951;
// Beyond this the exponent's size no longer matters.
constexpr std::int64_t kExponentCap = 1'000'000'000'000'000;

std::int64_t ExponentValue(const DecimalNumber& number) {
    std::int64_t value = 0;
    for (const char digit : number.exponentDigits) value = std::min(value * 10 + (digit - '0'), kExponentCap);
    return number.negativeExponent ? -value : value;
}

// The digits of the integer and fraction parts as one run.
class DigitRun {
public:
    explicit DigitRun(const DecimalNumber& number) : integer_(number.integerDigits), fraction_(number.fractionDigits) {}

    std::size_t Size() const { return integer_.size() + fraction_.size(); }
    std::size_t IntegerSize() const { return integer_.size(); }
    char operator[](std::size_t i) const { return i < integer_.size() ? integer_[i] : fraction_[i - integer_.size()]; }

private:
    std::string_view integer_;
    std::string_view fraction_;
};

// Reads digits [from, to) into number.
void ReadDigits(const DigitRun& digits, std::size_t from, std::size_t to, BigNatural& number) {
    constexpr std::uint32_t kChunkScale = 1'000'000'000;
    std::uint32_t chunk = 0;
    std::uint32_t scale = 1;
    for (std::size_t i = from; i < to; ++i) {
        chunk = chunk * 10 + static_cast<std::uint32_t>(digits[i] - '0');
        scale *= 10;
        if (scale == kChunkScale) {
            number.MultiplyAdd(scale, chunk);
            chunk = 0;
            scale = 1;
        }
    }
    if (scale != 1) number.MultiplyAdd(scale, chunk);
}

// (number + fraction) * 2^lastBitExponent, the fraction being nonzero when sticky.
ExactBinary Leading(const BigNatural& number, std::int64_t lastBitExponent, bool sticky) {
    const std::size_t length = number.BitLength();
    return ExactBinary{
        length >= 64 ? number.Bits(length - 64, 64) : number.Bits(0, length) << (64 - length),
        lastBitExponent + static_cast<std::int64_t>(length) - 1,
        length >= 65 && number.Bits(length - 65, 1) != 0,
        sticky || (length >= 66 && number.AnyBitBelow(length - 65)),
    };
}

}  // namespace

std::optional<Extended> DecimalToExtended(const DecimalNumber& number) {
    const Extended zero(number.negative, 0, 0);
    const DigitRun digits(number);
    std::size_t first = 0;
    while (first < digits.Size() && digits[first] == '0') ++first;
    if (first == digits.Size()) return zero;
    // The value lies in [10^(decimalExponent - 1), 10^decimalExponent).
    const std::int64_t decimalExponent = static_cast<std::int64_t>(digits.IntegerSize()) -
                                         static_cast<std::int64_t>(first) + ExponentValue(number);
    if (decimalExponent > kLargestDecimalExponent) return std::nullopt;
    if (decimalExponent <= kZeroDecimalExponent) return zero;

    const std::size_t end = std::min(digits.Size(), first + kDecidingDigits);
    BigNatural significand;
    ReadDigits(digits, first, end, significand);
    std::int64_t digitCount = static_cast<std::int64_t>(end - first);
    bool nonzeroBeyond = false;
    for (std::size_t i = end; i < digits.Size() && !nonzeroBeyond; ++i) nonzeroBeyond = digits[i] != '0';
    if (nonzeroBeyond) {
        // A 1 after the kept digits rounds the same as the digits dropped.
        significand.MultiplyAdd(10, 1);
        ++digitCount;
    }

    // value = significand * 10^scale = significand * 5^scale * 2^scale
    const std::int64_t scale = decimalExponent - digitCount;
    ExactBinary exact{};
    if (scale >= 0) {
        significand.Multiply(BigNatural::PowerOfFive(static_cast<std::size_t>(scale)));
        exact = Leading(significand, scale, false);
    } else {
        BigNatural divisor = BigNatural::PowerOfFive(static_cast<std::size_t>(-scale));
        // At least 65 quotient bits: the significand and the bit that decides its rounding;
        // the remainder tells whether anything follows.
        const std::size_t wanted = divisor.BitLength() + 65;
        const std::size_t shift = wanted > significand.BitLength() ? wanted - significand.BitLength() : 0;
        significand.ShiftLeft(shift);
        BigNatural quotient;
        const bool remainder = significand.DivideInto(divisor, quotient);
        exact = Leading(quotient, scale - static_cast<std::int64_t>(shift), remainder);
    }
    const std::optional<RoundedBinary> rounded = RoundToFormat(exact, kExtendedFormat);
    if (!rounded) return std::nullopt;
    const bool normal = (rounded->significand >> 63) != 0;
    const auto exponent = static_cast<std::uint16_t>(normal ? rounded->lastBitExponent + 63 + kExtendedBias : 0);
    return Extended(number.negative, exponent, rounded->significand);
}

#if KX70_LONG_DOUBLE_IS_EXTENDED
// x86 stores the significand in the first 8 bytes and the sign with the exponent in the next 2.
Extended::Extended(long double value) {
    unsigned char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    std::uint16_t signAndExponent = 0;
    std::memcpy(&significand, bytes, sizeof significand);
    std::memcpy(&signAndExponent, bytes + sizeof significand, sizeof signAndExponent);
    negative = (signAndExponent >> 15) != 0;
    exponent = signAndExponent & 0x7fff;
}

Extended::operator long double() const {
    unsigned char bytes[sizeof(long double)] = {};
    const auto signAndExponent = static_cast<std::uint16_t>((negative ? 0x8000 : 0) | exponent);
    std::memcpy(bytes, &significand, sizeof significand);
    std::memcpy(bytes + sizeof significand, &signAndExponent, sizeof signAndExponent);
    long double value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}
#endif

}  // namespace kx70
