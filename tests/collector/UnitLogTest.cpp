// A unit's daily log: appending across restarts, unfinished lines, new days, and every way
// a write can fail (full device, folder removed, file taken, size limit), each told once in
// the journal and resumed by itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "collector/UnitLog.h"
#include "platform/LockedFile.h"
#include "support/FileSizeLimit.h"
#include "support/StderrCapture.h"
#include "support/TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;
using kx70::UnitLog;
using kx70::test::StderrCapture;

class UnitLogTest : public ::testing::Test {
protected:
    // Reads in binary so that the CR LF line ends are compared as they lie on disk. A file that
    // cannot be opened gives an empty string.
    std::string Bytes(const std::string& path) const {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Replaces a file already there. The stream is a temporary, so the bytes are written and the
    // file closed before the call returns.
    void Put(const std::string& path, const std::string& bytes) const {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // The paths below are built from this folder and from each other in order of declaration, so
    // root_ must stay first.
    kx70::test::TemporaryFolder root_;
    const std::string folder_ = root_.Path() + "/logs";
    const std::string unitFolder_ = folder_ + "/hall";
    const std::string today_ = unitFolder_ + "/KX70d20261215.txt";
};

TEST_F(UnitLogTest, AddsToTheDaysFileAcrossRestartsAndStartsANewFileEachDay) {
    // Only the log folder exists here; the unit's own folder is left for UnitLog to make.
    fs::create_directory(folder_);
    {
        // The inner block ends this log before the next one opens the same file, as a restart of
        // the program would.
        UnitLog log("hall", unitFolder_);
        EXPECT_EQ(log.FileFor("20261215093000"), today_);
        EXPECT_TRUE(log.Write("20261215093000;21.5;8.0"));
    }
    UnitLog restarted("hall", unitFolder_);
    EXPECT_TRUE(restarted.Write("20261215093002;21.6;8.0"));
    // The file follows the date in the line's own time stamp, not the clock: 20261216000001 goes
    // to KX70d20261216.txt.
    EXPECT_TRUE(restarted.Write("20261216000001;21.7;8.1"));
    EXPECT_EQ(Bytes(today_), "20261215093000;21.5;8.0\r\n20261215093002;21.6;8.0\r\n");
    EXPECT_EQ(Bytes(unitFolder_ + "/KX70d20261216.txt"), "20261216000001;21.7;8.1\r\n");
}

TEST_F(UnitLogTest, AnUnfinishedLastLineIsFollowedOnAFreshLine) {
    // The second line lacks its CR LF, as after a write that was broken off. The piece is kept and
    // closed with a line end; the second write then must not add another, or an empty line would
    // appear.
    Put(today_, "20261215093000;21.5\r\n2026121509");
    UnitLog log("hall", unitFolder_);
    EXPECT_TRUE(log.Write("20261215093004;21.6"));
    EXPECT_TRUE(log.Write("20261215093006;21.7"));
    EXPECT_EQ(Bytes(today_), "20261215093000;21.5\r\n2026121509\r\n20261215093004;21.6\r\n20261215093006;21.7\r\n");
}

TEST_F(UnitLogTest, AFullDeviceIsToldOnceAndWritingResumesByItself) {
    fs::create_directories(unitFolder_);
    // Linux opens /dev/full without complaint but fails each write with "No space left on device",
    // so the error comes from writing and not from opening.
    fs::create_symlink("/dev/full", today_);
    StderrCapture journal;
    UnitLog log("hall", unitFolder_);
    EXPECT_FALSE(log.Write("20261215093000;21.5"));
    EXPECT_FALSE(log.Write("20261215093002;21.5"));
    // This removes the link, not the device. The log has to notice that its path no longer leads
    // to what it had tried to write.
    fs::remove(today_);  // space again: the path is a plain file now
    EXPECT_TRUE(log.Write("20261215093004;21.6"));
    EXPECT_EQ(Bytes(today_), "20261215093004;21.6\r\n");
    // Two failed writes give one error line (<3>) and the first success one information line
    // (<6>). The text is compared whole, so a repeated message would fail.
    EXPECT_EQ(journal.Text(), "<3>kx70d: unit hall: log " + today_ +
                                  ": cannot write: No space left on device; lines are lost until writing works again\n"
                                  "<6>kx70d: unit hall: log " + today_ + ": writing again\n");
}

TEST_F(UnitLogTest, ALineThatDoesNotFitLeavesNoPieceBehind) {
    // Enough lines that the journal's own file stays below the size limit.
    std::string earlier;
    for (int i = 0; i < 50; ++i) earlier += "20261215093000;21.5\r\n";
    Put(today_, earlier);
    StderrCapture journal;
    UnitLog log("hall", unitFolder_);
    {
        // The file holds 50 lines of 21 bytes, 1050 in all, so the limit is 1060. The new line
        // needs 30 bytes with its CR LF: ten would fit and twenty would not.
        const kx70::test::FileSizeLimit limit(fs::file_size(today_) + 10);
        EXPECT_FALSE(log.Write("20261215093002;21.6;8.0;45.1"));
        // Checked while the limit still holds: the failed write itself must leave the file as it
        // was, not the next one.
        EXPECT_EQ(Bytes(today_), earlier);
    }
    EXPECT_TRUE(log.Write("20261215093004;21.7"));
    EXPECT_EQ(Bytes(today_), earlier + "20261215093004;21.7\r\n");
    EXPECT_NE(journal.Text().find("cannot write: File too large"), std::string::npos) << journal.Text();
}

TEST_F(UnitLogTest, AFolderRemovedWhileOpenIsMadeAgainAndNoLineGoesIntoTheRemovedFile) {
    StderrCapture journal;
    fs::create_directory(folder_);
    UnitLog log("hall", unitFolder_);
    EXPECT_TRUE(log.Write("20261215093000;21.5"));
    fs::remove_all(unitFolder_);  // the unit's folder goes while its file is open
    // On Linux an open file that was removed can still be written, so a log that trusted its open
    // file would report success and lose the line. Reading by path catches that.
    EXPECT_TRUE(log.Write("20261215093002;21.6"));
    EXPECT_EQ(Bytes(today_), "20261215093002;21.6\r\n");

    fs::remove_all(folder_);  // the whole log folder goes: made again as at start
    EXPECT_TRUE(log.Write("20261215093004;21.7"));
    EXPECT_EQ(Bytes(today_), "20261215093004;21.7\r\n");
    // Making the folder again is not a failed write, so the journal stays silent.
    EXPECT_EQ(journal.Text(), "");
}

TEST_F(UnitLogTest, AFolderThatCannotBeMadeIsToldOnceAndWritingResumesOnceItCan) {
    StderrCapture journal;
    // With a file in its place, no folder can be made below this path, and the system answers "Not
    // a directory".
    Put(folder_, "");  // a plain file where the log folder belongs
    UnitLog log("hall", unitFolder_);
    EXPECT_FALSE(log.Write("20261215093000;21.5"));
    EXPECT_FALSE(log.Write("20261215093002;21.6"));
    fs::remove(folder_);
    EXPECT_TRUE(log.Write("20261215093004;21.7"));
    EXPECT_EQ(Bytes(today_), "20261215093004;21.7\r\n");
    EXPECT_EQ(journal.Text(), "<3>kx70d: unit hall: log " + today_ + ": cannot write: Not a directory; lines are lost until "
                              "writing works again\n<6>kx70d: unit hall: log " + today_ + ": writing again\n");
}

TEST_F(UnitLogTest, AFileAnotherProcessHoldsIsNotWrittenUntilItIsLetGo) {
    fs::create_directories(unitFolder_);
    StderrCapture journal;
    UnitLog log("hall", unitFolder_);
    {
        // Holding the file here stands in for the other process; the end of the block lets it go.
        // The line refused meanwhile is lost, not kept for later, so the file ends up with the
        // second line alone.
        kx70::LockedFile other = kx70::LockedFile::OpenForAppend(today_);
        EXPECT_FALSE(log.Write("20261215093000;21.5"));
    }
    EXPECT_TRUE(log.Write("20261215093002;21.6"));
    EXPECT_EQ(Bytes(today_), "20261215093002;21.6\r\n");
    EXPECT_NE(journal.Text().find("cannot write: taken by another process"), std::string::npos) << journal.Text();
}

}  // namespace
