/*
 * Checks that control bytes are replaced by visible Unicode symbols while other bytes pass
 * through. Each result is also parsed as a text, to show that no line break is left in it.
 */
#include "core/VisibleControls.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core/TextLines.h"

namespace kx70 {
namespace {

struct VisibleCase {
    std::string name;
    std::string text;
    std::string shown;
};

void PrintTo(const VisibleCase& visibleCase, std::ostream* out) { *out << visibleCase.name; }

class VisibleControlsTable : public testing::TestWithParam<VisibleCase> {};

TEST_P(VisibleControlsTable, ShowsEveryControlAndKeepsTheRest) {
    const std::string shown = VisibleControls(GetParam().text);
    // A CR or LF left between other characters would give a second line here. Empty text has no
    // line at all.
    EXPECT_EQ(shown, GetParam().shown);
    // Whatever it held, the text is one line of a panel now.
    EXPECT_EQ(TextLines::Parse(shown).Count(), GetParam().text.empty() ? 0 : 1);
}

// Bytes 0x00 to 0x1F map to U+2400 plus the byte, so CR (0x0D) becomes U+240D; 0x7F becomes
// U+2421. The Nul case passes its length, since a plain C string would end at the zero byte.
INSTANTIATE_TEST_SUITE_P(
    Table, VisibleControlsTable,
    testing::Values(VisibleCase{"Empty", "", ""}, VisibleCase{"PlainText", "Not Found", "Not Found"},
                    VisibleCase{"LoneCrBeforeAForgedLine", "OK\rStatusCode = 200 (OK)", "OK\u240DStatusCode = 200 (OK)"},
                    VisibleCase{"CrLfAndLf", "a\r\nb\nc", "a\u240D\u240Ab\u240Ac"},
                    VisibleCase{"Nul", std::string("2\0" "1.5", 5), "2\u24001.5"},
                    VisibleCase{"TabEscapeAndUnitSeparator", "\t\x1B\x1F", "\u2409\u241B\u241F"},
                    VisibleCase{"Delete", "a\x7F", "a\u2421"},
                    VisibleCase{"Utf8AndLatin1BytesStay", "caf\xC3\xA9 \xE9\xFF", "caf\xC3\xA9 \xE9\xFF"},
                    VisibleCase{"OnlyControls", "\r", "\u240D"}),
    [](const testing::TestParamInfo<VisibleCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kx70
