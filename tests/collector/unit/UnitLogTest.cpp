// A unit's daily log: appending across restarts, unfinished lines, new days, and every way
// a write can fail (full device, folder removed, file taken, size limit), each told once to
// the journal (at error level, writing again at info) and resumed by itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "collector/logs/UnitLog.h"
#include "platform/LockedFile.h"
#include "support/FileSizeLimit.h"
#include "support/TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;
using kx70::UnitLog;

class UnitLogTest : public ::testing::Test {
protected:
    // A log whose news is kept in told_, one "<LEVEL>line" each.
    UnitLog Log() {
        return UnitLog("hall", unitFolder_, [this](kx70::UnitNews news) {
            told_ += "<" + std::to_string(static_cast<int>(kx70::LevelOf(news.kind))) + ">" + news.line + "\n";
        });
    }

    std::string Bytes(const std::string& path) const {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void Put(const std::string& path, const std::string& bytes) const {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    kx70::test::TemporaryFolder root_;
    const std::string folder_ = root_.Path() + "/logs";
    const std::string unitFolder_ = folder_ + "/hall";
    const std::string today_ = unitFolder_ + "/KX70d20261215.txt";
    std::string told_;
};

TEST_F(UnitLogTest, AddsToTheDaysFileAcrossRestartsAndStartsANewFileEachDay) {
    fs::create_directory(folder_);
    {
        UnitLog log = Log();
        EXPECT_EQ(log.FileFor("20261215093000"), today_);
        EXPECT_TRUE(log.Write("20261215093000;21.5;8.0"));
    }
    UnitLog restarted = Log();
    EXPECT_TRUE(restarted.Write("20261215093002;21.6;8.0"));
    EXPECT_TRUE(restarted.Write("20261216000001;21.7;8.1"));
    EXPECT_EQ(Bytes(today_), "20261215093000;21.5;8.0\r\n20261215093002;21.6;8.0\r\n");
    EXPECT_EQ(Bytes(unitFolder_ + "/KX70d20261216.txt"), "20261216000001;21.7;8.1\r\n");
}

TEST_F(UnitLogTest, AnUnfinishedLastLineIsFollowedOnAFreshLine) {
    Put(today_, "20261215093000;21.5\r\n2026121509");
    UnitLog log = Log();
    EXPECT_TRUE(log.Write("20261215093004;21.6"));
    EXPECT_TRUE(log.Write("20261215093006;21.7"));
    EXPECT_EQ(Bytes(today_), "20261215093000;21.5\r\n2026121509\r\n20261215093004;21.6\r\n20261215093006;21.7\r\n");
}

TEST_F(UnitLogTest, AFullDeviceIsToldOnceAndWritingResumesByItself) {
    fs::create_directories(unitFolder_);
    fs::create_symlink("/dev/full", today_);
    UnitLog log = Log();
    EXPECT_FALSE(log.Write("20261215093000;21.5"));
    EXPECT_FALSE(log.Write("20261215093002;21.5"));
    fs::remove(today_);  // space again: the path is a plain file now
    EXPECT_TRUE(log.Write("20261215093004;21.6"));
    EXPECT_EQ(Bytes(today_), "20261215093004;21.6\r\n");
    EXPECT_EQ(told_, "<3>unit hall: log " + today_ +
                                  ": cannot write: No space left on device; lines are lost until writing works again\n"
                                  "<6>unit hall: log " + today_ + ": writing again\n");
}

TEST_F(UnitLogTest, ALineThatDoesNotFitLeavesNoPieceBehind) {
    // Enough lines that the limit leaves room for the test's own output.
    std::string earlier;
    for (int i = 0; i < 50; ++i) earlier += "20261215093000;21.5\r\n";
    Put(today_, earlier);
    UnitLog log = Log();
    {
        const kx70::test::FileSizeLimit limit(fs::file_size(today_) + 10);
        EXPECT_FALSE(log.Write("20261215093002;21.6;8.0;45.1"));
        EXPECT_EQ(Bytes(today_), earlier);
    }
    EXPECT_TRUE(log.Write("20261215093004;21.7"));
    EXPECT_EQ(Bytes(today_), earlier + "20261215093004;21.7\r\n");
    EXPECT_NE(told_.find("cannot write: File too large"), std::string::npos) << told_;
}

TEST_F(UnitLogTest, AFolderRemovedWhileOpenIsMadeAgainAndNoLineGoesIntoTheRemovedFile) {
    fs::create_directory(folder_);
    UnitLog log = Log();
    EXPECT_TRUE(log.Write("20261215093000;21.5"));
    fs::remove_all(unitFolder_);  // the unit's folder goes while its file is open
    EXPECT_TRUE(log.Write("20261215093002;21.6"));
    EXPECT_EQ(Bytes(today_), "20261215093002;21.6\r\n");

    fs::remove_all(folder_);  // the whole log folder goes: made again as at start
    EXPECT_TRUE(log.Write("20261215093004;21.7"));
    EXPECT_EQ(Bytes(today_), "20261215093004;21.7\r\n");
    EXPECT_EQ(told_, "");
}

TEST_F(UnitLogTest, AFolderThatCannotBeMadeIsToldOnceAndWritingResumesOnceItCan) {
    Put(folder_, "");  // a plain file where the log folder belongs
    UnitLog log = Log();
    EXPECT_FALSE(log.Write("20261215093000;21.5"));
    EXPECT_FALSE(log.Write("20261215093002;21.6"));
    fs::remove(folder_);
    EXPECT_TRUE(log.Write("20261215093004;21.7"));
    EXPECT_EQ(Bytes(today_), "20261215093004;21.7\r\n");
    EXPECT_EQ(told_, "<3>unit hall: log " + today_ + ": cannot write: Not a directory; lines are lost until "
                              "writing works again\n<6>unit hall: log " + today_ + ": writing again\n");
}

TEST_F(UnitLogTest, AFileAnotherProcessHoldsIsNotWrittenUntilItIsLetGo) {
    fs::create_directories(unitFolder_);
    UnitLog log = Log();
    {
        kx70::LockedFile other = kx70::LockedFile::OpenForAppend(today_);
        EXPECT_FALSE(log.Write("20261215093000;21.5"));
    }
    EXPECT_TRUE(log.Write("20261215093002;21.6"));
    EXPECT_EQ(Bytes(today_), "20261215093002;21.6\r\n");
    EXPECT_NE(told_.find("cannot write: taken by another process"), std::string::npos) << told_;
}

}  // namespace
