/*
 * Checks two UTF-8 helpers: Utf8CutLength, which says how many bytes of a text to keep within a
 * limit, and DecodeUtf8At, which reads one character at a position. The inputs are byte escapes,
 * so the tests do not depend on the encoding of the source.
 */
#include "platform/Utf8.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace kx70 {
namespace {

struct CutCase {
    std::string name;
    std::string bytes;
    std::size_t maxBytes;
    std::size_t kept;
};

void PrintTo(const CutCase& c, std::ostream* out) { *out << c.name; }

class Utf8CutLengthTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(Utf8CutLengthTest, NeverSplitsACharacter) {
    EXPECT_EQ(Utf8CutLength(GetParam().bytes, GetParam().maxBytes), GetParam().kept);
}

// The three-byte character in "ab\xE2\x82\xAC" starts at offset 2, so limits of 3 and 4 both fall
// inside it and give 2. Bytes that form no valid character are not protected: "ab\xC3\x41" is cut
// at 3, right after the stray lead byte.
INSTANTIATE_TEST_SUITE_P(
    Cuts, Utf8CutLengthTest,
    ::testing::Values(CutCase{"ShortTextWhole", "caf\xC3\xA9", 10, 5}, CutCase{"AsciiAtTheCut", "abcdef", 4, 4},
                      CutCase{"CharacterEndsAtTheCut", "ab\xC3\xA9z", 4, 4},
                      CutCase{"TwoByteCharacterSplit", "abc\xC3\xA9", 4, 3},
                      CutCase{"ThreeByteCharacterSplitAfterOne", "ab\xE2\x82\xAC", 3, 2},
                      CutCase{"ThreeByteCharacterSplitAfterTwo", "ab\xE2\x82\xAC", 4, 2},
                      CutCase{"FourByteCharacterSplitAfterThree", "a\xF0\x9F\x98\x80", 4, 1},
                      CutCase{"CharacterAtTheStartSplit", "\xE2\x82\xAC", 2, 0},
                      CutCase{"Latin1CutWhereItStands", "caf\xE9\xE9", 4, 4},
                      CutCase{"BrokenSequenceCutWhereItStands", "ab\xC3\x41", 3, 3},
                      CutCase{"OverlongFormIsNoCharacter", "ab\xC0\xAF", 3, 3},
                      CutCase{"NothingKept", "abc", 0, 0}),
    [](const auto& info) { return info.param.name; });

// A length of 0 signals that no valid character starts there. F4 90 80 80 would be U+110000, one
// past the last code point.
TEST(DecodeUtf8AtTest, DecodesStrictUtf8Only) {
    EXPECT_EQ(DecodeUtf8At("\xE2\x82\xAC", 0).codePoint, U'\u20AC');
    EXPECT_EQ(DecodeUtf8At("\xE2\x82\xAC", 0).length, 3u);
    EXPECT_EQ(DecodeUtf8At("\xF0\x9F\x98\x80", 0).codePoint, U'\U0001F600');
    EXPECT_EQ(DecodeUtf8At("\xED\xA0\x80", 0).length, 0u) << "a surrogate";
    EXPECT_EQ(DecodeUtf8At("\xF4\x90\x80\x80", 0).length, 0u) << "beyond U+10FFFF";
    EXPECT_EQ(DecodeUtf8At("\xE2\x82", 0).length, 0u) << "cut short";
    EXPECT_EQ(DecodeUtf8At("\x82", 0).length, 0u) << "a continuation byte alone";
}

}  // namespace
}  // namespace kx70
