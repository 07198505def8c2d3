/*
 * Pins down which texts StrToIntOrNone turns into a 32-bit integer and which it rejects. One
 * parameterized test serves three tables: decimal numbers, hexadecimal ones with a "$" prefix, and
 * malformed text. The tables belong together, since the rule for blanks, signs and prefixes shows
 * only when accepted and rejected forms are compared.
 */
#include "platform/IntegerConversion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace kx70 {
namespace {

// An empty expected value means the text must be rejected.
struct ConversionCase {
    std::string text;
    std::optional<std::int32_t> expected;
};

// The quotes tell an empty text from one made of blanks in a failure report.
std::ostream& operator<<(std::ostream& out, const ConversionCase& c) { return out << "'" << c.text << "'"; }

class StrToIntOrNoneTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(StrToIntOrNoneTest, ConvertsOrFails) {
    // Comparing the optionals covers both outcomes: two empty ones are equal, and an empty one
    // differs from every number, 0 included.
    EXPECT_EQ(StrToIntOrNone(GetParam().text), GetParam().expected);
}

constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
constexpr auto kMax = std::numeric_limits<std::int32_t>::max();

// Leading spaces and zeros are skipped, so a long run of zeros before 42 does not overflow. Both
// ends of the range convert, and one step beyond either, 2147483648 or -2147483649, is rejected
// instead of wrapping.
INSTANTIATE_TEST_SUITE_P(Decimal, StrToIntOrNoneTest,
                         ::testing::Values(ConversionCase{"0", 0}, ConversionCase{"255", 255},
                                           ConversionCase{"-0", 0}, ConversionCase{"+1", 1},
                                           ConversionCase{"-17", -17}, ConversionCase{"   12", 12},
                                           ConversionCase{"0000", 0},
                                           ConversionCase{"00000000000000000000042", 42},
                                           ConversionCase{"2147483647", kMax},
                                           ConversionCase{"-2147483648", kMin},
                                           ConversionCase{"2147483648", std::nullopt},
                                           ConversionCase{"-2147483649", std::nullopt},
                                           ConversionCase{"99999999999999999999999", std::nullopt}));

// Up to eight digits are read as a bit pattern, so $80000000 is the minimum and $FFFFFFFF is -1.
// Here leading zeros do count: $00000001 is 1, but the nine digits of $000000001 are rejected.
INSTANTIATE_TEST_SUITE_P(Hexadecimal, StrToIntOrNoneTest,
                         ::testing::Values(ConversionCase{"$C0", 192}, ConversionCase{"$c0", 192},
                                           ConversionCase{"$1f", 31}, ConversionCase{"  $0", 0},
                                           ConversionCase{"$7FFFFFFF", kMax},
                                           ConversionCase{"$80000000", kMin},
                                           ConversionCase{"$FFFFFFFF", -1},
                                           ConversionCase{"$00000001", 1},
                                           ConversionCase{"$000000001", std::nullopt},
                                           ConversionCase{"$100000000", std::nullopt},
                                           ConversionCase{"$G", std::nullopt}));

// Spaces are allowed in front but not behind or inside, and a tab is not allowed even in front. A
// sign cannot be combined with "$". The 0x form fails here although IniFile::ReadInteger accepts
// it, so the two sets of rules must not be merged.
INSTANTIATE_TEST_SUITE_P(Malformed, StrToIntOrNoneTest,
                         ::testing::Values(ConversionCase{"", std::nullopt}, ConversionCase{"   ", std::nullopt},
                                           ConversionCase{"12 ", std::nullopt},
                                           ConversionCase{"1 2", std::nullopt}, ConversionCase{"+", std::nullopt},
                                           ConversionCase{"-", std::nullopt}, ConversionCase{"$", std::nullopt},
                                           ConversionCase{"-$1", std::nullopt},
                                           ConversionCase{"+$1", std::nullopt},
                                           ConversionCase{"$ 1", std::nullopt},
                                           ConversionCase{"- 1", std::nullopt},
                                           ConversionCase{"\t1", std::nullopt},
                                           ConversionCase{"1.0", std::nullopt},
                                           ConversionCase{"0x1F", std::nullopt},
                                           ConversionCase{"abc", std::nullopt}));

}  // namespace
}  // namespace kx70
