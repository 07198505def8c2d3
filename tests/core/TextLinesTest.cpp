/*
 * Checks how a text is split into lines, extended at its end, trimmed from its front and loaded
 * from a file. Lines are read back singly or gathered through AllLines, and several tests also
 * compare the stored bytes or parse them again, so that the lines and the bytes must keep telling
 * the same story after an edit. The file tests share a fixture that makes a temporary file before
 * each test and removes it afterwards.
 */
#include "core/TextLines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <limits>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/Errors.h"

namespace kx70 {
namespace {

// Copies each line into its own string, so the result stays valid when the text is edited or
// destroyed later.
std::vector<std::string> AllLines(const TextLines& lines) {
    std::vector<std::string> result;
    for (std::int32_t i = 0; i < lines.Count(); ++i) result.emplace_back(lines.Line(i));
    return result;
}

struct SplitCase {
    std::string name;
    std::string bytes;
    std::vector<std::string> lines;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failure messages.
void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.name; }

class TextLinesSplit : public testing::TestWithParam<SplitCase> {};

// Bytes() has to return the input unchanged: splitting may neither unify the breaks nor add a
// missing final one.
TEST_P(TextLinesSplit, SplitsOnEveryKindOfBreak) {
    const TextLines lines = TextLines::Parse(GetParam().bytes);
    EXPECT_EQ(AllLines(lines), GetParam().lines);
    EXPECT_EQ(lines.Bytes(), GetParam().bytes);
}

// CR LF together is one break, a CR or LF otherwise one each, and a break ends a line instead of
// opening another. So "x\r\r\n" is "x" ended by the CR, then an empty line ended by CR LF. The
// case names become test names and must be unique, made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Table, TextLinesSplit,
    testing::Values(SplitCase{"Empty", "", {}},
                    SplitCase{"OneLineNoBreak", "abc", {"abc"}},
                    SplitCase{"FinalEmptyLineNotCounted", "abc\r\n", {"abc"}},
                    SplitCase{"LoneBreakIsOneEmptyLine", "\n", {""}},
                    SplitCase{"CrThenTwoLf", "A\rB\n\nC", {"A", "B", "", "C"}},
                    SplitCase{"LfThenCrEndsTwoLines", "A\n\rB", {"A", "", "B"}},
                    SplitCase{"CrLfLines", "one\r\ntwo\r\nthree\r\n", {"one", "two", "three"}},
                    SplitCase{"LfLines", "one\ntwo\nthree\n", {"one", "two", "three"}},
                    SplitCase{"TwoFinalBreaks", "x\r\n\r\n", {"x", ""}},
                    SplitCase{"CrCrLf", "x\r\r\n", {"x", ""}}),
    [](const testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

// Two lines give the valid indexes 0 and 1, so 2 is the first one beyond. The extreme values would
// expose index arithmetic that overflows.
TEST(TextLines, LineOutsideTheCountReadsEmpty) {
    const TextLines lines = TextLines::Parse("a\nb\n");
    EXPECT_EQ(lines.Line(-1), "");
    EXPECT_EQ(lines.Line(2), "");
    EXPECT_EQ(lines.Line(std::numeric_limits<std::int32_t>::max()), "");
    EXPECT_EQ(lines.Line(std::numeric_limits<std::int32_t>::min()), "");
    EXPECT_EQ(TextLines::Parse("").Line(0), "");
}

TEST(TextLines, LongLineReadsAsItsFirst4096Bytes) {
    std::string longLine;
    for (int i = 0; i < 5000; ++i) longLine += static_cast<char>('a' + i % 26);
    const TextLines lines = TextLines::Parse(longLine + "\r\nnext");
    EXPECT_EQ(lines.Line(0), longLine.substr(0, kMaxLineBytes));
    EXPECT_EQ(lines.Line(1), "next");
}

TEST(TextLines, AppendAfterTextWithoutFinalBreakStartsANewLine) {
    TextLines lines = TextLines::Parse("A");
    lines.AppendLine("B");
    EXPECT_EQ(AllLines(lines), (std::vector<std::string>{"A", "B"}));
}

// A bare LF stored right after "A\r" would fuse with the CR into one break and swallow the empty
// line. Parsing the bytes again exposes such a merge.
TEST(TextLines, AppendAfterLoneCrKeepsTheEmptyLine) {
    TextLines lines = TextLines::Parse("A\r");
    lines.AppendLine("");
    lines.AppendLine("\nB");
    EXPECT_EQ(AllLines(lines), (std::vector<std::string>{"A", "", "", "B"}));
    EXPECT_EQ(AllLines(TextLines::Parse(std::string(lines.Bytes()))), AllLines(lines));
}

TEST(TextLines, AppendTakesAViewOfItsOwnLine) {
    // Stored without spare room, so the break added before the new line moves the bytes.
    const std::string line(100, 'x');
    TextLines lines = TextLines::Parse(line);
    // The argument points into the very bytes that the call is about to move, so it must survive
    // the reallocation.
    lines.AppendLine(lines.Line(0));
    EXPECT_EQ(AllLines(lines), (std::vector<std::string>{line, line}));
}

// The appended text gets a break of its own after its final LF, hence the fourth, empty line.
// Parse would count only three here.
TEST(TextLines, AppendSplitsTextAtItsBreaks) {
    TextLines lines;
    lines.AppendLine("one\r\ntwo\rthree\n");
    EXPECT_EQ(AllLines(lines), (std::vector<std::string>{"one", "two", "three", ""}));
}

TEST(TextLines, TrimmedMessagePanelKeepsTheLast201Lines) {
    TextLines lines;
    std::vector<std::string> appended;
    for (int i = 0; i < 250; ++i) {
        while (lines.Count() > 200) lines.DeleteFirstLine();
        appended.push_back("line " + std::to_string(i));
        lines.AppendLine(appended.back());
    }
    const std::vector<std::string> last201(appended.end() - 201, appended.end());
    EXPECT_EQ(AllLines(lines), last201);
    EXPECT_EQ(AllLines(TextLines::Parse(std::string(lines.Bytes()))), last201);
}

TEST(TextLines, DeletingEveryLineEmptiesTheText) {
    TextLines lines = TextLines::Parse("a\nb");
    lines.DeleteFirstLine();
    EXPECT_EQ(lines.Bytes(), "b");
    lines.DeleteFirstLine();
    // One deletion more than there are lines: on an empty text it must do nothing.
    lines.DeleteFirstLine();
    EXPECT_EQ(lines.Count(), 0);
    EXPECT_EQ(lines.Bytes(), "");
}

TEST(TextLines, ClearEmptiesTheText) {
    TextLines lines = TextLines::Parse("a\nb\n");
    lines.Clear();
    EXPECT_EQ(lines.Count(), 0);
    EXPECT_EQ(lines.Bytes(), "");
    // The first line after clearing must not get a break in front of it.
    lines.AppendLine("c");
    EXPECT_EQ(AllLines(lines), std::vector<std::string>{"c"});
}

class TextLinesFile : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = testing::TempDir() + "kx70-textlines-XXXXXX";
        // mkstemp replaces the X characters in place and creates the file, so the string has to be
        // writable and holds the real path only after the call.
        const int fd = ::mkstemp(pattern.data());
        ASSERT_GE(fd, 0);
        ::close(fd);
        path_ = pattern;
    }
    void TearDown() override { std::remove(path_.c_str()); }

    // The stream closes on return, which flushes the bytes before a test loads the file. Binary
    // mode keeps CR and LF as given.
    void Write(const std::string& bytes) {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    std::string path_;
};

TEST_F(TextLinesFile, LfFileGivesTheSameLinesAsCrLfFile) {
    Write("<Sensors>\n<Name>Room</Name>\n<Temper>21.5</Temper>\n");
    const auto lfLines = AllLines(TextLines::LoadFile(path_));
    Write("<Sensors>\r\n<Name>Room</Name>\r\n<Temper>21.5</Temper>\r\n");
    EXPECT_EQ(AllLines(TextLines::LoadFile(path_)), lfLines);
    EXPECT_EQ(lfLines.size(), 3u);
}

TEST_F(TextLinesFile, EmptyFileHasNoLines) {
    Write("");
    const TextLines lines = TextLines::LoadFile(path_);
    EXPECT_EQ(lines.Count(), 0);
    EXPECT_EQ(lines.Line(0), "");
}

// The capacity counts bytes and is itself still allowed; the next test goes one byte over.
TEST_F(TextLinesFile, FileAtCapacityLoads) {
    Write(std::string(kPanelCapacity, 'x'));
    EXPECT_EQ(TextLines::LoadFile(path_).Bytes().size(), kPanelCapacity);
}

TEST_F(TextLinesFile, FileBeyondCapacityFails) {
    Write(std::string(kPanelCapacity + 1, 'x'));
    try {
        TextLines::LoadFile(path_);
        FAIL() << "loaded a text beyond capacity";
    } catch (const EMemoCapacityError& error) {
        EXPECT_STREQ(error.what(), "Text exceeds memo capacity");
    }
}

TEST_F(TextLinesFile, MissingFileCannotBeOpened) {
    // TearDown removes the path a second time; that call fails and its result is ignored.
    std::remove(path_.c_str());
    try {
        TextLines::LoadFile(path_);
        FAIL() << "loaded a missing file";
    } catch (const EFOpenError& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot open file " + path_);
    }
}

// POSIX lets a directory be opened for reading and fails only on the read, so a successful open
// does not prove that the path is a file.
TEST(TextLinesLoad, FolderCannotBeOpenedAsAFile) {
    EXPECT_THROW(TextLines::LoadFile(testing::TempDir()), EFOpenError);
}

}  // namespace
}  // namespace kx70
