// The conversion bit for bit, the same on every processor: the extended value's fields and
// the single's bits, at the points where rounding turns.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>

#include "core/NumberConversion.h"
#include "platform/Errors.h"

namespace kx70 {
namespace {

constexpr std::uint32_t kOverflows = 0xffffffff;  // stands for EOverflow, which no single has as bits

struct BitsCase {
    std::string name;
    std::string text;
    Extended extended;
    std::uint32_t single;  // or kOverflows
};

void PrintTo(const BitsCase& bitsCase, std::ostream* out) { *out << bitsCase.name; }

std::tuple<bool, std::uint16_t, std::uint64_t> Fields(const Extended& value) {
    return {value.negative, value.exponent, value.significand};
}

std::uint32_t SingleBits(const Extended& value) {
    try {
        return std::bit_cast<std::uint32_t>(ExtendedToSingle(value));
    } catch (const EOverflow&) {
        return kOverflows;
    }
}

class ExactBits : public testing::TestWithParam<BitsCase> {};

TEST_P(ExactBits, GivesTheseBits) {
    Extended value;
    ASSERT_TRUE(TryTextToExtended(GetParam().text, ".", value));
    EXPECT_EQ(Fields(value), Fields(GetParam().extended));
    EXPECT_EQ(SingleBits(value), GetParam().single);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExactBits,
    testing::Values(
        BitsCase{"Tenth", "0.1", {false, 0x3ffb, 0xcccccccccccccccd}, 0x3dcccccd},
        BitsCase{"NegativeHundredth", "-0.05", {true, 0x3ffa, 0xcccccccccccccccd}, 0xbd4ccccd},
        BitsCase{"NegativeZeroKeepsItsSign", "-0", {true, 0, 0}, 0x80000000},
        BitsCase{"NegativeUnderflowKeepsItsSign", "-1E-5000", {true, 0, 0}, 0x80000000},
        BitsCase{"BeyondSingleRange", "1E39", {false, 0x4080, 0xbc143fa4e250eb31}, kOverflows},
        // A tie in the 64-bit significand goes to the even neighbour.
        BitsCase{"ExtendedTieToEvenDown", "1.0000000000000000000542101086242752217003726400434970855712890625",
                 {false, 0x3fff, 0x8000000000000000}, 0x3f800000},
        BitsCase{"ExtendedTieToEvenUp", "1.0000000000000000001626303258728256651011179201304912567138671875",
                 {false, 0x3fff, 0x8000000000000002}, 0x3f800000},
        // Just above halfway between two singles, by less than half the extended last bit:
        // extended rounding lands on the halfway point, whose tie then goes to even.
        BitsCase{"RoundsTwiceDown", "1.0000000596046447753914720329472543003390683225006796419620513916015625",
                 {false, 0x3fff, 0x8000008000000000}, 0x3f800000},
        BitsCase{"RoundsTwiceUp", "1.0000001788139343261710279670527456996609316774993203580379486083984375",
                 {false, 0x3fff, 0x8000018000000000}, 0x3f800002},
        BitsCase{"RoundsTwiceToZeroBelowTheSmallestSingle", "7.00649232162408535462e-46",
                 {false, 0x3f69, 0x8000000000000000}, 0x00000000},
        BitsCase{"ReachesTheSmallestSingle", "7.0064923216240854e-46", {false, 0x3f69, 0x800000000000003c}, 0x00000001},
        // Below the single overflow point by less than half the extended last bit: rounds onto it.
        BitsCase{"RoundsOntoTheSingleOverflowPoint", "3.4028235677973366163e38", {false, 0x407e, 0xffffff8000000000},
                 kOverflows},
        BitsCase{"LargestSingle", "3.4028235677973366162e38", {false, 0x407e, 0xffffff7fffffffff}, 0x7f7fffff},
        BitsCase{"LargestExtended", "1.18973149535723176505e4932", {false, 0x7ffe, 0xffffffffffffffff}, kOverflows},
        BitsCase{"SmallestNormalExtended", "3.3621031431120935063e-4932", {false, 0x0001, 0x8000000000000000}, 0},
        BitsCase{"Denormal", "1E-4940", {false, 0, 0x0000000663278e62}, 0},
        BitsCase{"HalfTheSmallestDenormalReadsZero", "1.8225997659412373012e-4951", {false, 0, 0}, 0},
        BitsCase{"SmallestDenormal", "1.8225997659412373013e-4951", {false, 0, 1}, 0},
        // Digits far beyond those that can decide a rounding still tell a tie from above it.
        BitsCase{"TieWithManyZeros", "1.0000000000000000000542101086242752217003726400434970855712890625" + std::string(20000, '0'),
                 {false, 0x3fff, 0x8000000000000000}, 0x3f800000},
        BitsCase{"AboveTieFarBehind",
                 "1.0000000000000000000542101086242752217003726400434970855712890625" + std::string(20000, '0') + "1",
                 {false, 0x3fff, 0x8000000000000001}, 0x3f800000}),
    [](const testing::TestParamInfo<BitsCase>& info) { return info.param.name; });

TEST(ExactBits, JustBeyondTheLargestExtendedIsRefused) {
    Extended value;
    EXPECT_FALSE(TryTextToExtended("1.18973149535723176506e4932", ".", value));
    EXPECT_FALSE(TryTextToExtended("-1.18973149535723176506e4932", ".", value));
}

struct SingleCase {
    std::string name;
    Extended extended;
    std::uint32_t single;
};

void PrintTo(const SingleCase& singleCase, std::ostream* out) { *out << singleCase.name; }

class NarrowedBits : public testing::TestWithParam<SingleCase> {};

TEST_P(NarrowedBits, GivesTheseBits) { EXPECT_EQ(SingleBits(GetParam().extended), GetParam().single); }

INSTANTIATE_TEST_SUITE_P(
    Table, NarrowedBits,
    testing::Values(SingleCase{"Infinity", {false, 0x7fff, 0x8000000000000000}, kOverflows},
                    SingleCase{"NegativeInfinity", {true, 0x7fff, 0x8000000000000000}, kOverflows},
                    SingleCase{"HalfwayToTheSmallestSingleTiesToZero", {false, 0x3f69, 0x8000000000000000}, 0},
                    SingleCase{"AboveHalfwayToTheSmallestSingle", {false, 0x3f69, 0x8000000000000001}, 1},
                    SingleCase{"LargestDenormalSingleRoundsUpToNormal", {false, 0x3f80, 0xffffffffffffffff}, 0x00800000},
                    SingleCase{"LargestExtendedDenormal", {true, 0, 0x7fffffffffffffff}, 0x80000000}),
    [](const testing::TestParamInfo<SingleCase>& info) { return info.param.name; });

TEST(NarrowedBits, NotANumberStaysNotANumber) {
    EXPECT_TRUE(std::isnan(ExtendedToSingle(Extended(false, 0x7fff, 0xc000000000000000))));
}

}  // namespace
}  // namespace kx70
