/*
 * Checks the text side of INI handling on strings in memory, with no file involved. One table
 * gives contents and the value that FindIniValue must find for Port in Settings; the other gives
 * contents before and after WithIniValue writes Port=80 there. Both cover the same awkward inputs,
 * such as CRLF, a lone CR at the end, a byte order mark and repeated sections, so lookup and edit
 * have to agree on which line is the key's.
 */
#include "platform/IniText.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace kx70 {
namespace {

// An empty optional means the key is not found, whereas "" means it is there with an empty value.
struct FindCase {
    std::string name;
    std::string content;
    std::optional<std::string> expected;  // value of Port in Settings
};

// googletest calls this to describe a parameter; the name is easier to read than content full of
// line breaks and raw bytes.
void PrintTo(const FindCase& c, std::ostream* out) { *out << c.name; }

class FindIniValueTest : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindIniValueTest, FindsTheKeyOfTheSection) {
    const auto value = FindIniValue(GetParam().content, "Settings", "Port");
    // Fatal on purpose: if just one side has a value, the test stops here and the expected
    // optional is not dereferenced while empty.
    ASSERT_EQ(value.has_value(), GetParam().expected.has_value());
    if (value) {
        EXPECT_EQ(std::string(*value), *GetParam().expected);
    }
}

// The first section of a matching name decides alone: with Port in a second [Settings] the lookup
// still finds nothing. The value starts after the first "=", so "Port=a=b" gives "a=b". A byte
// order mark is skipped at the very start of the text, but further down it keeps the line from
// being a section header. The lambda turns the case name into the test name, so names must be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Lookups, FindIniValueTest,
    ::testing::Values(FindCase{"Plain", "[Settings]\nIPAddress=1.2.3.4\nPort=8080\n", "8080"},
                      FindCase{"MixedCase", "[sETTINGS]\npORT=81\n", "81"},
                      FindCase{"CrLf", "[Settings]\r\nPort=82\r\n", "82"},
                      FindCase{"BlanksAroundEverything", "  [ Settings ]  \n\t Port \t=  83 \t\n", "83"},
                      FindCase{"EmptyValue", "[Settings]\nPort=\n", ""},
                      FindCase{"EqualsInValue", "[Settings]\nPort=a=b\n", "a=b"},
                      FindCase{"LastLineWithoutLineEnd", "[Settings]\nPort=84", "84"},
                      FindCase{"CrClosingTheFileEndsTheLine", "[Settings]\r\nPort=8080\r", "8080"},
                      FindCase{"FirstOfTwoKeys", "[Settings]\nPort=85\nport=86\n", "85"},
                      FindCase{"FirstOfTwoSections", "[Settings]\nA=1\n[Settings]\nPort=87\n", std::nullopt},
                      FindCase{"NoSuchKey", "[Settings]\nIPAddress=1.2.3.4\n", std::nullopt},
                      FindCase{"KeyInAnotherSection", "[Other]\nPort=88\n[Settings]\n", std::nullopt},
                      FindCase{"KeyBeforeAnySection", "Port=89\n[Settings]\n", std::nullopt},
                      FindCase{"CommentedOut", "[Settings]\n;Port=90\n", std::nullopt},
                      FindCase{"LineWithoutEquals", "[Settings]\nPort\n", std::nullopt},
                      FindCase{"EmptyFile", "", std::nullopt},
                      FindCase{"ByteOrderMarkBeforeTheSection", "\xEF\xBB\xBF[Settings]\r\nPort=91\r\n", "91"},
                      FindCase{"ByteOrderMarkOnlyAtTheStart", "[Other]\n\xEF\xBB\xBF[Settings]\nPort=92\n",
                               std::nullopt}),
    [](const auto& info) { return info.param.name; });

struct EditCase {
    std::string name;
    std::string before;
    std::string after;  // with Port=80 written into Settings
};

void PrintTo(const EditCase& c, std::ostream* out) { *out << c.name; }

class WithIniValueTest : public ::testing::TestWithParam<EditCase> {};

// Compares the complete text, so a change to any byte outside the key's line fails as well.
TEST_P(WithIniValueTest, ChangesOnlyTheKeysLine) {
    EXPECT_EQ(WithIniValue(GetParam().before, "Settings", "Port", "80"), GetParam().after);
}

// A new key goes after the last key of the section, before trailing comments and blank lines, or
// right after the header when there is no key. Line ends follow the file. If the last line has
// none, a break is added before the key but not after it: "[Settings]\r\nA=1" becomes
// "[Settings]\r\nA=1\r\nPort=80". A CR that closes the file is completed to CRLF rather than
// doubled. An appended section, in contrast, ends with a line end, and an empty file gets LF.
INSTANTIATE_TEST_SUITE_P(
    Edits, WithIniValueTest,
    ::testing::Values(
        EditCase{"EmptyFile", "", "[Settings]\nPort=80\n"},
        EditCase{"ReplacedInPlace", "[Settings]\nPort=1\nX=2\n", "[Settings]\nPort=80\nX=2\n"},
        EditCase{"ReplacedKeepingCrLf", "[Settings]\r\nPort=1\r\nX=2\r\n", "[Settings]\r\nPort=80\r\nX=2\r\n"},
        EditCase{"MixedCaseLineRewritten", "[settings]\r\n  port = 1 \r\n", "[settings]\r\nPort=80\r\n"},
        EditCase{"ReplacedOnLastLineWithoutLineEnd", "[Settings]\nPort=1", "[Settings]\nPort=80"},
        EditCase{"ReplacedKeepingCrClosingTheFile", "[Settings]\nPort=1\r", "[Settings]\nPort=80\r"},
        EditCase{"InsertedAfterCrClosingTheFile", "[Settings]\r\nA=1\r", "[Settings]\r\nA=1\r\nPort=80"},
        EditCase{"SectionAppendedAfterCrClosingTheFile", "[Other]\r\nK=v\r",
                 "[Other]\r\nK=v\r\n[Settings]\r\nPort=80\r\n"},
        EditCase{"InsertedAfterLastKeyBeforeCommentsAndBlanks", "[Settings]\nA=1\n; note\n\n[Other]\nPort=9\n",
                 "[Settings]\nA=1\nPort=80\n; note\n\n[Other]\nPort=9\n"},
        EditCase{"InsertedAfterHeaderOfEmptySection", "[Settings]\n\n[Other]\n", "[Settings]\nPort=80\n\n[Other]\n"},
        EditCase{"InsertedBeforeLookalikeComment", "[Settings]\n;Port=1\n", "[Settings]\nPort=80\n;Port=1\n"},
        EditCase{"InsertedAfterLastLineWithoutLineEnd", "[Settings]\r\nA=1", "[Settings]\r\nA=1\r\nPort=80"},
        EditCase{"FirstOfTwoSectionsEdited", "[Settings]\nA=1\n[Settings]\nPort=1\n",
                 "[Settings]\nA=1\nPort=80\n[Settings]\nPort=1\n"},
        EditCase{"KeyBeforeAnySectionLeftAlone", "Port=1\n[Settings]\n", "Port=1\n[Settings]\nPort=80\n"},
        EditCase{"SectionAppendedWithFilesLineEnd", "; top\r\n[Other]\r\nK=v",
                 "; top\r\n[Other]\r\nK=v\r\n[Settings]\r\nPort=80\r\n"},
        EditCase{"ByteOrderMarkKeptAndSectionFound", "\xEF\xBB\xBF[Settings]\r\nPort=1\r\n",
                 "\xEF\xBB\xBF[Settings]\r\nPort=80\r\n"},
        EditCase{"ByteOrderMarkAloneKeptBeforeTheNewSection", "\xEF\xBB\xBF", "\xEF\xBB\xBF[Settings]\nPort=80\n"},
        EditCase{"OtherBytesKept", "; odd\rline \t\n[Other]\r\nK = v \n\n[Settings]\nA=1  \n\n",
                 "; odd\rline \t\n[Other]\r\nK = v \n\n[Settings]\nA=1  \nPort=80\n\n"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kx70
