#include "fetch/LockedFileStream.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <unistd.h>

#include "platform/Errors.h"

namespace kx70 {
namespace {

class LockedFileStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "kx70-stream-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        path_ = pattern + "/temper.xml";
        folder_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string Contents() const {
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    std::string folder_;
    std::string path_;
};

TEST_F(LockedFileStreamTest, WritesThroughAndStartsAfreshOnRestart) {
    std::ofstream(path_, std::ios::binary) << "the last read's document";
    LockedFileStream stream(path_);
    EXPECT_EQ(Contents(), "");
    stream.Write("<moved/>");
    EXPECT_EQ(Contents(), "<moved/>");
    stream.Restart();
    EXPECT_EQ(stream.Size(), 0u);
    stream.Write("<temper>");
    stream.Write("</temper>");
    EXPECT_EQ(stream.Size(), 17u);
    stream.Close();
    EXPECT_EQ(Contents(), "<temper></temper>");
}

TEST_F(LockedFileStreamTest, AFileHeldElsewhereIsRefusedAndLeftIntact) {
    std::ofstream(path_, std::ios::binary) << "another instance's document";
    const int holder = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    try {
        LockedFileStream stream(path_);
        ADD_FAILURE() << "the held file was taken";
    } catch (const EFCreateError& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot create file " + path_);
    }
    ::close(holder);
    EXPECT_EQ(Contents(), "another instance's document");
}

TEST_F(LockedFileStreamTest, AMissingFolderIsRefused) {
    EXPECT_THROW(LockedFileStream(folder_ + "/missing/temper.xml"), EFCreateError);
}

}  // namespace
}  // namespace kx70
