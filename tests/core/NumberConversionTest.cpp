/*
 * Pins down which texts read as numbers and how an extended value narrows to a single. The valid
 * and invalid tables each run both entry points, TryTextToExtended and TextToExtended, so the
 * reporting and the throwing form must agree. The remaining tests cover the error text, the
 * denormal range and the exact edge at which narrowing overflows.
 */
#include "core/NumberConversion.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <ostream>
#include <string>

#include "platform/Errors.h"

namespace kx70 {
namespace {

struct ValidCase {
    std::string name;
    std::string text;
    std::string separator;
    long double value;
};

void PrintTo(const ValidCase& c, std::ostream* out) { *out << c.name; }

class ValidNumber : public testing::TestWithParam<ValidCase> {};

TEST_P(ValidNumber, ReadsItsValue) {
    // No row expects -1, so a call that returned true without writing a value would fail here.
    long double value = -1;
    ASSERT_TRUE(TryTextToExtended(GetParam().text, GetParam().separator, value));
    EXPECT_EQ(value, GetParam().value);
    EXPECT_EQ(TextToExtended(GetParam().text, GetParam().separator), GetParam().value);
}

// An exponent mark without digits is dropped, so "2.5e" reads 2.5, and a lone separator reads
// zero. A zero mantissa stays zero whatever its exponent, and 3000 leading zeros do not count
// towards the size of the number. The literal with the two-byte separator is split before its 5,
// which would otherwise be taken as part of the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Table, ValidNumber,
    testing::Values(ValidCase{"BlanksAroundSignedExponent", " -2.5E1 ", ".", -25.0L},
                    ValidCase{"ExponentWithoutDigits", "2.5e", ".", 2.5L},
                    ValidCase{"CapitalExponentWithoutDigits", "2E", ".", 2.0L},
                    ValidCase{"LoneSeparator", ".", ".", 0.0L},
                    ValidCase{"LoneSeparatorWithExponent", ".E3", ".", 0.0L},
                    ValidCase{"TrailingSeparator", "7.", ".", 7.0L},
                    ValidCase{"LeadingSeparator", ".5", ".", 0.5L},
                    ValidCase{"DigitsOnly", "7", ".", 7.0L},
                    ValidCase{"PlusSign", "+7", ".", 7.0L},
                    ValidCase{"ExponentPlusSign", "1e+2", ".", 100.0L},
                    ValidCase{"NegativeExponent", "  -.5e-1 ", ".", -0.05L},
                    ValidCase{"CommaSeparator", "21,5", ",", 21.5L},
                    ValidCase{"TwoByteSeparator", "1\xd9\xab" "5", "\xd9\xab", 1.5L},
                    ValidCase{"BeyondSingleRange", "1E39", ".", 1e39L},
                    ValidCase{"UnderflowReadsZero", "1E-5000", ".", 0.0L},
                    ValidCase{"HugeNegativeExponentReadsZero", "1E-99999999999999999999", ".", 0.0L},
                    ValidCase{"ZeroWithHugeExponent", "0E99999999999999999999", ".", 0.0L},
                    ValidCase{"ManyLeadingZeros", std::string(3000, '0') + "12.5", ".", 12.5L}),
    [](const testing::TestParamInfo<ValidCase>& info) { return info.param.name; });

struct InvalidCase {
    std::string name;
    std::string text;
    std::string separator;
};

void PrintTo(const InvalidCase& c, std::ostream* out) { *out << c.name; }

class InvalidNumber : public testing::TestWithParam<InvalidCase> {};

TEST_P(InvalidNumber, IsRefused) {
    // No text in the table stands for 42, so a partial result written before the refusal would
    // show.
    long double value = 42;
    EXPECT_FALSE(TryTextToExtended(GetParam().text, GetParam().separator, value));
    EXPECT_EQ(value, 42) << "a refused text must leave the value alone";
    EXPECT_THROW(TextToExtended(GetParam().text, GetParam().separator), EConvertError);
}

// Blanks around a number are accepted, but tabs are not, nor blanks inside it. HugeMantissa is
// 1E5000 written out, beyond the extended limit of about 1.19E4932. NulByte passes its length
// explicitly, since the string would otherwise end at the NUL and test a valid "1".
INSTANTIATE_TEST_SUITE_P(
    Table, InvalidNumber,
    testing::Values(InvalidCase{"Empty", "", "."},
                    InvalidCase{"BlanksOnly", "   ", "."},
                    InvalidCase{"SignOnly", "-", "."},
                    InvalidCase{"ExponentOnly", "E5", "."},
                    InvalidCase{"LeadingTab", "\t1", "."},
                    InvalidCase{"TrailingTab", "1\t", "."},
                    InvalidCase{"ThousandsSeparator", "1,000.5", "."},
                    InvalidCase{"SecondSeparator", "1.2.3", "."},
                    InvalidCase{"BlankBetweenSignAndDigits", "- 5", "."},
                    InvalidCase{"BlankInsideDigits", "1 2", "."},
                    InvalidCase{"BlankBeforeExponentDigits", "1E 2", "."},
                    InvalidCase{"TwoSigns", "+-1", "."},
                    InvalidCase{"TwoExponentSigns", "1E+-2", "."},
                    InvalidCase{"FractionalExponent", "1e5.5", "."},
                    InvalidCase{"PointWithCommaLocale", "1,5.2", ","},
                    InvalidCase{"CommaWithPointLocale", "21,5", "."},
                    InvalidCase{"Letters", "abc", "."},
                    InvalidCase{"Hexadecimal", "0x10", "."},
                    InvalidCase{"Infinity", "inf", "."},
                    InvalidCase{"NotANumber", "nan", "."},
                    InvalidCase{"BeyondExtendedRange", "1E5000", "."},
                    InvalidCase{"HugeExponent", "1E99999999999999999999", "."},
                    InvalidCase{"HugeMantissa", "1" + std::string(5000, '0'), "."},
                    InvalidCase{"NulByte", std::string("1\0", 2), "."},
                    InvalidCase{"EmptySeparatorNeverMatches", "1.5", ""}),
    [](const testing::TestParamInfo<InvalidCase>& info) { return info.param.name; });

TEST(NumberConversion, ErrorNamesTheText) {
    try {
        TextToExtended("abc", ".");
        FAIL() << "converted 'abc'";
    } catch (const EConvertError& error) {
        EXPECT_STREQ(error.what(), "'abc' is not a valid floating point value");
    }
}

// The smallest normal extended value is about 3.36E-4932, so 1E-4940 survives only as a denormal.
// This needs a long double with that exponent range.
TEST(NumberConversion, TinyValueReadsAsDenormal) {
    const long double value = TextToExtended("1E-4940", ".");
    EXPECT_EQ(std::fpclassify(value), FP_SUBNORMAL);
}

TEST(ExtendedToSingle, TakesTheNearestSingle) {
    EXPECT_EQ(ExtendedToSingle(21.5L), 21.5f);
    EXPECT_EQ(ExtendedToSingle(0.1L), 0.1f);
    EXPECT_EQ(ExtendedToSingle(-999.0L), -999.0f);
    // Half the smallest single denormal is about 7E-46, so zero is the nearest single to 1e-50.
    EXPECT_EQ(ExtendedToSingle(1e-50L), 0.0f);
}

TEST(ExtendedToSingle, ValueBeyondSingleRangeOverflows) {
    try {
        // The text conversion must succeed, as 1E39 fits an extended value; only the narrowing
        // overflows, above about 3.4E38.
        ExtendedToSingle(TextToExtended("1E39", "."));
        FAIL() << "1E39 fitted a single";
    } catch (const EOverflow& error) {
        EXPECT_STREQ(error.what(), "Floating point overflow");
    }
    EXPECT_THROW(ExtendedToSingle(-1e39L), EOverflow);
    // Infinity is refused as well, not passed on as a single infinity.
    EXPECT_THROW(ExtendedToSingle(HUGE_VALL), EOverflow);
}

TEST(ExtendedToSingle, OverflowsExactlyWhereRoundingWouldGiveInfinity) {
    // The gap between the two largest singles is 2^104. Half of it above FLT_MAX lies the tie that
    // rounding to even would carry up to 2^128, one step beyond the range.
    const long double lastStep = static_cast<long double>(FLT_MAX) - std::nextafterf(FLT_MAX, 0.0f);
    const long double halfway = static_cast<long double>(FLT_MAX) + lastStep / 2;
    // The next long double towards zero is the largest input that still rounds down to FLT_MAX;
    // this needs a long double finer than a single.
    const long double justBelow = std::nextafterl(halfway, 0.0L);
    EXPECT_EQ(ExtendedToSingle(justBelow), FLT_MAX);
    EXPECT_EQ(ExtendedToSingle(-justBelow), -FLT_MAX);
    EXPECT_THROW(ExtendedToSingle(halfway), EOverflow);
    EXPECT_THROW(ExtendedToSingle(-halfway), EOverflow);
}

}  // namespace
}  // namespace kx70
