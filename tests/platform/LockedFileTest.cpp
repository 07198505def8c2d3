/*
 * Exercises LockedFile on real files, devices and a named pipe: what a write leaves behind, who
 * may hold a file, and which error each failure raises. Every test works in a folder made by SetUp
 * and deleted by TearDown. InOutErrorOf turns a raised error into its message, so success and
 * failure are both checked by comparing strings. Contents are read through a separate stream,
 * often while the LockedFile is still open, which shows what has really reached the file.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Errors.h"
#include "platform/LockedFile.h"
#include "support/FileSabotage.h"
#include "support/FileSizeLimit.h"

namespace kx70 {
namespace {

class LockedFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "kx70-locked-XXXXXX";
        // The assertion is in SetUp because a fatal one can be used just in functions returning
        // void, not in a constructor. mkdtemp fills in the name in place, so folder_ is set after
        // it succeeded.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    // remove_all deletes symbolic links themselves, so the tests that link to /dev/full and
    // /dev/null leave the devices alone.
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string PathOf(const std::string& name) const { return folder_ + "/" + name; }

    // Opens the file anew, so bytes still held in a buffer of the writing object would be absent
    // from the result. A missing file gives "".
    static std::string Contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    static void Put(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // The message of the EInOutError that action raises, or "" when it raises none.
    template <typename Action>
    static std::string InOutErrorOf(Action action) {
        // Other exception types are not caught and fail the test through googletest.
        try {
            action();
        } catch (const EInOutError& error) {
            return error.what();
        }
        return "";
    }

    std::string folder_;
};

TEST_F(LockedFileTest, HoldsExactlyTheBytesWritten) {
    LockedFile file = LockedFile::CreateExclusive(PathOf("log.txt"));
    file.Write("20050628143012;21.5\r\n");
    file.Write("20050628143032;21.6\r\n");
    file.Write("20050628143052\r\n");
    EXPECT_EQ(Contents(PathOf("log.txt")), "20050628143012;21.5\r\n20050628143032;21.6\r\n20050628143052\r\n")
        << "each line reaches the file at once";
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(Contents(PathOf("log.txt")), "20050628143012;21.5\r\n20050628143032;21.6\r\n20050628143052\r\n");
}

TEST_F(LockedFileTest, ReplacesAnOldFile) {
    Put(PathOf("log.txt"), "old line\r\nanother\r\n");
    LockedFile file = LockedFile::CreateExclusive(PathOf("log.txt"));
    // The old content is gone as soon as the file is opened, before the first write.
    EXPECT_EQ(Contents(PathOf("log.txt")), "");
    file.Write("new\r\n");
    file.Close();
    EXPECT_EQ(Contents(PathOf("log.txt")), "new\r\n");
}

// The refused attempt must not empty the file, so the lock has to be won before anything is
// truncated. The refusal comes at once with EWOULDBLOCK instead of waiting for the first holder,
// who can go on writing.
TEST_F(LockedFileTest, ASecondHolderIsRefusedAndTheFirstFileStaysIntact) {
    LockedFile first = LockedFile::CreateExclusive(PathOf("log.txt"));
    first.Write("kept\r\n");

    EXPECT_EQ(InOutErrorOf([&] { LockedFile::CreateExclusive(PathOf("log.txt")); }),
              "I/O error " + std::to_string(EWOULDBLOCK));
    EXPECT_EQ(Contents(PathOf("log.txt")), "kept\r\n");

    first.Write("more\r\n");
    first.Close();
    EXPECT_EQ(Contents(PathOf("log.txt")), "kept\r\nmore\r\n");

    LockedFile again = LockedFile::CreateExclusive(PathOf("log.txt"));  // the close released it
    again.Close();
}

struct OpenFailureCase {
    const char* name;
    const char* path;  // inside the test folder
    const char* message;
};

void PrintTo(const OpenFailureCase& c, std::ostream* out) { *out << c.name; }

class LockedFileOpenFailureTest : public LockedFileTest, public ::testing::WithParamInterface<OpenFailureCase> {};

TEST_P(LockedFileOpenFailureTest, RaisesTheMappedMessage) {
    // Both obstacles are set up for every case, though each case needs one at most.
    Put(PathOf("plain.txt"), "x");
    ASSERT_EQ(::mkdir(PathOf("folder").c_str(), 0777), 0);
    EXPECT_EQ(InOutErrorOf([&] { LockedFile::CreateExclusive(PathOf(GetParam().path)); }), GetParam().message);
}

// A missing parent folder and a parent that is a plain file share one message; a folder in place
// of the file gets a different one.
INSTANTIATE_TEST_SUITE_P(
    OpenFailures, LockedFileOpenFailureTest,
    ::testing::Values(OpenFailureCase{"MissingFolder", "missing/log.txt", "Invalid filename"},
                      OpenFailureCase{"FileAsFolder", "plain.txt/log.txt", "Invalid filename"},
                      OpenFailureCase{"Folder", "folder", "File access denied"}),
    [](const auto& info) { return std::string(info.param.name); });

// /dev/full refuses each write with ENOSPC, which is 28 on Linux. A failed write must not close
// the file or change how the next one fails, and the close afterwards must succeed.
TEST_F(LockedFileTest, AFullDeviceRaisesTheErrorAndTheFileStaysUsable) {
    ASSERT_EQ(::symlink("/dev/full", PathOf("KX70Data.txt").c_str()), 0);
    LockedFile file = LockedFile::CreateExclusive(PathOf("KX70Data.txt"));

    EXPECT_EQ(InOutErrorOf([&] { file.Write("20050628143012;21.5\r\n"); }), "I/O error 28");
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(InOutErrorOf([&] { file.Write("20050628143032;21.6\r\n"); }), "I/O error 28");
    EXPECT_EQ(InOutErrorOf([&] { file.Close(); }), "") << "a device that cannot be synced is no close failure";
    EXPECT_FALSE(file.IsOpen());
}

TEST_F(LockedFileTest, TheNullDeviceTakesEveryLine) {
    ASSERT_EQ(::symlink("/dev/null", PathOf("KX70Data.txt").c_str()), 0);
    LockedFile file = LockedFile::CreateExclusive(PathOf("KX70Data.txt"));
    for (int line = 0; line < 100; ++line) file.Write(std::string(4096, 'x') + "\r\n");
    EXPECT_EQ(InOutErrorOf([&] { file.Close(); }), "");
}

// Each line is 4096 bytes, so 1024 of them make 4 MiB, far more than a pipe holds by default. Once
// it is full, the write must report EAGAIN. The child exits with 0 for exactly that error; with
// another error or none it exits with 1, and the alarm ends it by a signal, which does not count
// as an exit code either.
TEST_F(LockedFileTest, ANamedPipeNobodyReadsFailsTheWriteInsteadOfBlocking) {
    ASSERT_EQ(::mkfifo(PathOf("KX70Data.txt").c_str(), 0600), 0);
    // In a child process with an alarm as the bound: a write that blocks fails the test.
    EXPECT_EXIT(
        {
            ::alarm(30);
            LockedFile file = LockedFile::CreateExclusive(PathOf("KX70Data.txt"));
            const std::string line = std::string(4095, 'x') + "\n";
            std::string failure;
            for (int written = 0; written < 1024 && failure.empty(); ++written)
                failure = InOutErrorOf([&] { file.Write(line); });
            std::exit(failure == "I/O error " + std::to_string(EAGAIN) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The file holds 9 bytes and the limit is 12, so "abc" can get in before EFBIG stops the write.
// Those three bytes must be taken back: the size returns to 9 and the next write starts there. The
// final comparison would reveal both leftover bytes and a gap.
TEST_F(LockedFileTest, AFailedWriteLeavesNoPartOfItsBytes) {
    LockedFile file = LockedFile::CreateExclusive(PathOf("log.txt"));
    file.Write("1234567\r\n");
    {
        const test::FileSizeLimit limit(12);  // three more bytes fit, then the write stops
        try {
            file.Write("abcdefg\r\n");
            FAIL() << "the write went past the size limit";
        } catch (const EInOutError& error) {
            EXPECT_EQ(error.ErrorCode(), EFBIG);
        }
    }
    EXPECT_EQ(file.Size(), 9u);
    file.Write("x\r\n");
    file.Close();
    EXPECT_EQ(Contents(PathOf("log.txt")), "1234567\r\nx\r\n");
}

// Many files closed without a sync each, then one sync of their file system; a folder that
// is gone is told as such, so the caller can tell it from a failing device.
TEST_F(LockedFileTest, FilesClosedWithoutASyncAreWrittenOutByOneSyncOfTheirFileSystem) {
    for (const std::string name : {"a", "b"}) {
        // Neither file exists yet, so opening for append has to create it.
        LockedFile file = LockedFile::OpenForAppend(PathOf(name));
        file.Write("line\r\n");
        file.Close(LockedFile::Durability::LeaveToSystem);
    }
    EXPECT_NO_THROW(SyncFileSystemOf(folder_));
    EXPECT_EQ(Contents(PathOf("a")), "line\r\n");
    try {
        SyncFileSystemOf(PathOf("gone"));
        ADD_FAILURE() << "a missing folder was synced";
    } catch (const EInOutError& error) {
        EXPECT_EQ(error.ErrorCode(), ENOENT);
    }
}

// With its descriptor closed from outside, the object gets EBADF from its own close. It must still
// count as closed: the system may give the same descriptor number to another file, and a second
// attempt could close that one.
TEST_F(LockedFileTest, AFailedCloseRaisesTheErrorAndReleasesTheFile) {
    LockedFile file = LockedFile::CreateExclusive(PathOf("log.txt"));
    file.Write("line\r\n");
    // Fatal, because without the sabotage the checks below would test an ordinary close.
    ASSERT_TRUE(test::CloseDescriptorBehindTheBack(PathOf("log.txt")));

    EXPECT_EQ(InOutErrorOf([&] { file.Close(); }), "I/O error " + std::to_string(EBADF));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(InOutErrorOf([&] { file.Close(); }), "") << "closing a closed file does nothing";
}

}  // namespace
}  // namespace kx70
