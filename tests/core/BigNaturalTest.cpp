/*
 * Checks multi-limb natural numbers against results known beforehand or reached by a second route.
 * Operands are built from hex text, run through division, powers of five, shifts and
 * multiplication, and read back in windows of 64 bits. The last test covers the size limit, where
 * growing further must throw.
 */
#include "core/BigNatural.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace kx70 {
namespace {

// Takes each digit as value * 16 + digit, so "7f" gives 7, then 7 * 16 + 15 = 127. Letters must be
// lower case; an empty text gives zero.
BigNatural FromHex(const std::string& hex) {
    BigNatural number;
    for (const char digit : hex) number.MultiplyAdd(16, static_cast<std::uint32_t>(digit <= '9' ? digit - '0' : digit - 'a' + 10));
    return number;
}

struct DivisionCase {
    std::string name;
    std::string dividend;
    std::string divisor;
    std::uint64_t quotient;
    bool remainder;
};

void PrintTo(const DivisionCase& division, std::ostream* out) { *out << division.name; }

class Division : public testing::TestWithParam<DivisionCase> {};

TEST_P(Division, GivesQuotientAndWhetherARemainderIsLeft) {
    BigNatural dividend = FromHex(GetParam().dividend);
    BigNatural divisor = FromHex(GetParam().divisor);
    BigNatural quotient;
    EXPECT_EQ(dividend.DivideInto(divisor, quotient), GetParam().remainder);
    EXPECT_LE(quotient.BitLength(), 64u);
    EXPECT_EQ(quotient.Bits(0, 64), GetParam().quotient);
}

// "Exact" is 10^24 / 10^18 = 10^6, or 0xf4240. In "EstimateTooLargeByTwo" four times the divisor
// is one more than the dividend, so the quotient is 3.
INSTANTIATE_TEST_SUITE_P(
    Table, Division,
    testing::Values(
        DivisionCase{"OneLimbDivisor", "123456789abcdef01", "7", 0x299c335ccf668fdb, true},
        DivisionCase{"Exact", "d3c21bcecceda1000000", "de0b6b3a7640000", 0xf4240, false},
        DivisionCase{"DividendBelowDivisor", "ffffffff", "100000000", 0, true},
        DivisionCase{"EstimateTooLargeByTwo", "800000000000000000000003", "200000000000000000000001", 3, true},
        // The estimated quotient limb is one too large, and the divisor has to be added back.
        DivisionCase{"AddBack", "7fffffff800000000000000000000000", "800000000000000000000001", 0xfffffffe, true}),
    [](const testing::TestParamInfo<DivisionCase>& info) { return info.param.name; });

TEST(BigNatural, PowersOfFiveFromTheTableMatchStepByStep) {
    for (const std::size_t exponent : {0u, 1u, 511u, 512u, 513u, 4951u, 16800u}) {
        BigNatural stepwise(1);
        stepwise.MultiplyByPowerOfFive(exponent);
        const BigNatural fromTable = BigNatural::PowerOfFive(exponent);
        // Checked before the windows, as the loop runs only to the stepwise length and would miss
        // higher bits.
        ASSERT_EQ(fromTable.BitLength(), stepwise.BitLength()) << exponent;
        for (std::size_t bit = 0; bit < stepwise.BitLength(); bit += 64) {
            ASSERT_EQ(fromTable.Bits(bit, 64), stepwise.Bits(bit, 64)) << exponent << " at bit " << bit;
        }
    }
}

TEST(BigNatural, ShiftAndMultiplyKeepEveryBit) {
    BigNatural number = FromHex("fedcba9876543210");
    number.ShiftLeft(100);
    EXPECT_EQ(number.BitLength(), 164u);
    EXPECT_EQ(number.Bits(100, 64), 0xfedcba9876543210);
    EXPECT_FALSE(number.AnyBitBelow(100));
    // The number ends in hex 10, so its lowest set bit is bit 4, now at 104.
    EXPECT_TRUE(number.AnyBitBelow(105));
    // Gives the number plus a copy 64 bits higher; being 64 bits long, the two do not overlap.
    number.Multiply(FromHex("10000000000000001"));  // 2^64 + 1
    EXPECT_EQ(number.Bits(164, 64), 0xfedcba9876543210);
    EXPECT_EQ(number.Bits(100, 64), 0xfedcba9876543210);
}

TEST(BigNatural, RefusesToGrowBeyondItsRoom) {
    BigNatural number(1);
    // Leaves a length of kBigNaturalBits - 63, so shifting by 64 more needs just one bit too many.
    number.ShiftLeft(kBigNaturalBits - 64);
    EXPECT_THROW(number.ShiftLeft(64), std::length_error);
    EXPECT_THROW(BigNatural::PowerOfFive(kLargestPowerOfFive + 1), std::length_error);
}

}  // namespace
}  // namespace kx70
