// A journal line is one whole plain line whatever a unit sent: valid UTF-8 passes, control
// characters and bytes that are not UTF-8 are shown escaped, a NUL cuts nothing.
#include <gtest/gtest.h>

#include <string>

#include "collector/journal/Journal.h"
#include "support/StderrCapture.h"

namespace {

using namespace std::string_literals;

// One row of the table. The name also becomes part of the test's name through the generator at the
// end of the suite, so it must be unique and hold only letters, digits and underscores.
struct PrintableCase {
    std::string name;
    std::string text;
    std::string line;
};

void PrintTo(const PrintableCase& c, std::ostream* os) { *os << c.name; }

class PrintableLineTable : public ::testing::TestWithParam<PrintableCase> {};

TEST_P(PrintableLineTable, ShowsEveryByte) { EXPECT_EQ(kx70::PrintableLine(GetParam().text), GetParam().line); }

// The NUL row needs the s suffix: built from a plain literal, the string would end at the NUL.
// Literals such as "a\x7f" "b" are split because a hex escape takes in each hex digit that follows
// it. A backslash is doubled so that a unit's own text \x00 cannot be taken for an escaped NUL
// byte.
INSTANTIATE_TEST_SUITE_P(
    Texts, PrintableLineTable,
    ::testing::Values(PrintableCase{"plain", "unit hall: HTTP 500", "unit hall: HTTP 500"},
                      PrintableCase{"nul_cuts_nothing", "bad_document: '2\0x' is"s, "bad_document: '2\\x00x' is"},
                      PrintableCase{"line_breaks_and_tab", "a\r\nb\tc", "a\\x0d\\x0ab\\x09c"},
                      PrintableCase{"del", "a\x7f" "b", "a\\x7fb"},
                      PrintableCase{"utf8_passes", "K\xc3\xbc" "che \xe2\x82\xac \xf0\x9f\x8c\xa1", "K\xc3\xbc" "che \xe2\x82\xac \xf0\x9f\x8c\xa1"},
                      PrintableCase{"latin1_byte", "K\xfc" "che", "K\\xfcche"},
                      PrintableCase{"cut_sequence", "\xe2\x82", "\\xe2\\x82"},
                      PrintableCase{"overlong_form", "\xc0\xaf", "\\xc0\\xaf"},
                      PrintableCase{"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
                      PrintableCase{"c1_control", "a\xc2\x85" "b", "a\\xc2\\x85b"},
                      PrintableCase{"backslash_doubled", "C:\\x00", "C:\\\\x00"}),
    [](const auto& info) { return info.param.name; });

TEST(WriteJournal, EachLineCarriesItsPriority) {
    kx70::test::StderrCapture journal;
    kx70::WriteJournal(kx70::JournalLevel::Error, "log folder /x cannot be created");
    // The byte FF shows that WriteJournal escapes its message too, not only PrintableLine when
    // called directly.
    kx70::WriteJournal(kx70::JournalLevel::Warning, "unit a (1.2.3.4): unreachable: \xff");
    kx70::WriteJournal(kx70::JournalLevel::Info, "reading 1 unit");
    // The number in angle brackets is the syslog priority that systemd reads from a line's start:
    // 3 error, 4 warning, 6 information.
    EXPECT_EQ(journal.Text(),
              "<3>kx70d: log folder /x cannot be created\n<4>kx70d: unit a (1.2.3.4): unreachable: \\xff\n"
              "<6>kx70d: reading 1 unit\n");
}

}  // namespace
