/*
 * Checks IniFile against real files: reads that fall back to a default, writes that change one
 * key, and writes that must fail and leave the file as it was. Each test gets its own temporary
 * folder through the fixture, puts bytes there, acts through an IniFile on that path, then
 * compares the raw bytes of the file. Two parameterized fixtures extend the plain one, one for the
 * text forms of integers and one for paths that cannot hold a file. Folder permissions and the
 * working directory are changed by some tests, so the clean-up and the order of restoring them
 * matter.
 */
#include "platform/IniFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

#include "platform/Errors.h"
#include "support/FileSizeLimit.h"

namespace kx70 {
namespace {

namespace fs = std::filesystem;

class TemporaryFolder {
public:
    TemporaryFolder() {
        // mkdtemp overwrites the trailing XXXXXX in place, so it needs a writable string;
        // afterwards pattern holds the name of the folder it made.
        std::string pattern = (fs::temp_directory_path() / "kx70-ini-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
        path_ = pattern;
    }
    // Permissions come back first, because a test takes write permission from the folder and its
    // entries could not be deleted then. The error_code overloads report failures without
    // throwing, which a destructor must not do.
    ~TemporaryFolder() {
        std::error_code ignored;
        fs::permissions(path_, fs::perms::owner_all, ignored);
        fs::remove_all(path_, ignored);
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

// Binary mode keeps CR and LF as stored. A missing file yields "" just like an empty one, so tests
// that care about existence ask fs::exists instead.
std::string FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void PutFile(const fs::path& path, const std::string& bytes) {
    // The unnamed stream is destroyed at the end of this statement, so the bytes are flushed and
    // the file closed before the caller goes on. Old content is replaced.
    std::ofstream(path, std::ios::binary) << bytes;
}

class IniFileTest : public ::testing::Test {
protected:
    fs::path File() const { return folder_.Path() / "KX70ini.txt"; }
    // Builds a new IniFile on each call, so a read after a write in the same test starts from the
    // path again and not from the object that wrote.
    IniFile Ini() const { return IniFile(File().string()); }

    TemporaryFolder folder_;
};

TEST_F(IniFileTest, MissingFileGivesDefaults) {
    EXPECT_EQ(Ini().ReadString("Settings", "IPAddress", "Set to Nerovan's"), "Set to Nerovan's");
    EXPECT_EQ(Ini().ReadInteger("Settings", "DifferenceToTurnOn", 5), 5);
    // Reading a missing file must not create it.
    EXPECT_FALSE(fs::exists(File()));
}

TEST_F(IniFileTest, FirstWritesCreateTheFileKeyByKey) {
    auto ini = Ini();
    ini.WriteString("Settings", "IPAddress", "Set to Nerovan's");
    EXPECT_EQ(FileBytes(File()), "[Settings]\nIPAddress=Set to Nerovan's\n");
    ini.WriteString("Settings", "Port", "80");
    ini.WriteInteger("Settings", "DifferenceToTurnOn", 5);
    EXPECT_EQ(FileBytes(File()), "[Settings]\nIPAddress=Set to Nerovan's\nPort=80\nDifferenceToTurnOn=5\n");
}

TEST_F(IniFileTest, WriteKeepsEveryOtherByte) {
    const std::string before =
        "; written by hand\r\n[Other]\r\nPort=1\r\n\r\n[settings]\r\nipaddress = 10.0.0.1\r\nport=8080\r\n; end\r\n";
    PutFile(File(), before);
    Ini().WriteString("Settings", "IPAddress", "192.168.0.26");
    Ini().WriteInteger("Settings", "DifferenceToTurnOn", 31);
    EXPECT_EQ(FileBytes(File()),
              "; written by hand\r\n[Other]\r\nPort=1\r\n\r\n[settings]\r\nIPAddress=192.168.0.26\r\nport=8080\r\n"
              "DifferenceToTurnOn=31\r\n; end\r\n");
}

// An empty value counts as present, so it gives "" and not the default. Blanks around a value are
// dropped, and a value of 2000 bytes comes back as its first 1023.
TEST_F(IniFileTest, TextValues) {
    const std::string longValue(2000, 'a');
    PutFile(File(), "[SETTINGS]\nipADDRESS=\nPort= 8080 \nLong=" + longValue + "\n");
    EXPECT_EQ(Ini().ReadString("Settings", "IPAddress", "default"), "");
    EXPECT_EQ(Ini().ReadString("Settings", "Port", "80"), "8080");
    EXPECT_EQ(Ini().ReadString("Settings", "Long", ""), longValue.substr(0, 1023));
    EXPECT_EQ(Ini().ReadString("Settings", "Missing", "default"), "default");
}

struct IntegerCase {
    std::string stored;
    std::int32_t expected;
};

// Lets googletest print the stored text for a failing case; the quotes make blanks visible.
std::ostream& operator<<(std::ostream& out, const IntegerCase& c) { return out << "'" << c.stored << "'"; }

class IniFileIntegerTest : public IniFileTest, public ::testing::WithParamInterface<IntegerCase> {};

TEST_P(IniFileIntegerTest, ReadsOrFallsBackToTheDefault) {
    PutFile(File(), "[Settings]\nDifferenceToTurnOn=" + GetParam().stored + "\n");
    EXPECT_EQ(Ini().ReadInteger("Settings", "DifferenceToTurnOn", 5), GetParam().expected);
}

// Hexadecimal is taken as a 32-bit pattern, so 0xFFFFFFFF is -1, while 0x100000000 no longer fits
// and gives the default 5. An empty value also gives 5 here, although ReadString returns "" for
// it.
INSTANTIATE_TEST_SUITE_P(Integers, IniFileIntegerTest,
                         ::testing::Values(IntegerCase{"31", 31}, IntegerCase{"0x1F", 31}, IntegerCase{"0X1f", 31},
                                           IntegerCase{"$1F", 31}, IntegerCase{" 300 ", 300}, IntegerCase{"-1", -1},
                                           IntegerCase{"0xFFFFFFFF", -1}, IntegerCase{"0x100000000", 5},
                                           IntegerCase{"0x", 5}, IntegerCase{"0x-1", 5}, IntegerCase{"abc", 5},
                                           IntegerCase{"", 5}, IntegerCase{"1 2", 5}));

// Paths that cannot be read as a file, or written, even by the superuser.
class IniFileBadPathTest : public IniFileTest, public ::testing::WithParamInterface<std::string> {
protected:
    // Also prepares the obstacle on disk: a folder where the file should be, or a plain file used
    // as if it were a folder. Other parameters fall through to /proc, where no ordinary file can
    // be created.
    fs::path BadPath() const {
        if (GetParam() == "folder") {
            fs::create_directory(File());
            return File();
        }
        if (GetParam() == "under a file") {
            PutFile(File(), "[Settings]\nPort=1\n");
            return File() / "KX70ini.txt";
        }
        return "/proc/KX70ini.txt";
    }
};

TEST_P(IniFileBadPathTest, ReadsGiveDefaults) {
    const IniFile ini(BadPath().string());
    EXPECT_EQ(ini.ReadString("Settings", "Port", "80"), "80");
    EXPECT_EQ(ini.ReadInteger("Settings", "DifferenceToTurnOn", 5), 5);
}

TEST_P(IniFileBadPathTest, WriteFailsNamingTheFile) {
    IniFile ini(BadPath().string());
    try {
        ini.WriteString("Settings", "Port", "80");
        // FAIL returns from the test, so it is reached just when no exception came. Another
        // exception type would pass the handler and fail the test as well.
        FAIL() << "the write passed";
    } catch (const EIniFileException& error) {
        EXPECT_EQ(std::string(error.what()), "Unable to write to " + ini.Path());
    }
}

INSTANTIATE_TEST_SUITE_P(BadPaths, IniFileBadPathTest, ::testing::Values("folder", "under a file", "proc"));

// The message must repeat the path as it was given, not an absolute form of it. The folder created
// under that name makes the write fail.
TEST_F(IniFileTest, MessageNamesTheRelativeFile) {
    fs::create_directory(File());
    const auto previous = fs::current_path();
    fs::current_path(folder_.Path());
    IniFile ini("./KX70ini.txt");
    std::string message;
    try {
        ini.WriteString("Settings", "Port", "80");
    } catch (const EIniFileException& error) {
        message = error.what();
    }
    // The working directory belongs to the whole process, so it is restored before the check and
    // before the fixture deletes the folder.
    fs::current_path(previous);
    EXPECT_EQ(message, "Unable to write to ./KX70ini.txt");
}

// Stored as it is, "80\n[Other]" would open a new section on the next read. A lone CR is refused
// too, and neither attempt may touch the file.
TEST_F(IniFileTest, ValueWithLineBreakIsRefusedAndChangesNothing) {
    const std::string before = "[Settings]\nPort=80\n";
    PutFile(File(), before);
    EXPECT_THROW(Ini().WriteString("Settings", "Port", "80\n[Other]"), EIniFileException);
    EXPECT_THROW(Ini().WriteString("Settings", "Port", "80\r"), EIniFileException);
    EXPECT_EQ(FileBytes(File()), before);
}

TEST_F(IniFileTest, FailedWriteLeavesTheFileWholeAndEarlierKeysWritten) {
    auto ini = Ini();
    std::string afterFirst;
    {
        // The first write makes 11 + 23 = 34 bytes and fits into 40; adding "Port=8080\n" would
        // make 44. The second write therefore fails, and the 34 bytes of the first must survive
        // unshortened.
        const test::FileSizeLimit limit(40);
        ini.WriteString("Settings", "IPAddress", "192.168.0.26");
        afterFirst = FileBytes(File());
        EXPECT_THROW(ini.WriteString("Settings", "Port", "8080"), EIniFileException);
    }
    EXPECT_EQ(afterFirst, "[Settings]\nIPAddress=192.168.0.26\n");
    EXPECT_EQ(FileBytes(File()), afterFirst);
}

TEST_F(IniFileTest, ReadOnlyFileAndFolderRefuseWrites) {
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser writes through permissions";
    PutFile(File(), "[Settings]\nPort=1\n");
    // The folder is still writable here, so swapping in a new file would be possible; the write
    // has to respect the permission of the file itself.
    fs::permissions(File(), fs::perms::owner_read);
    EXPECT_THROW(Ini().WriteString("Settings", "Port", "80"), EIniFileException);
    EXPECT_EQ(FileBytes(File()), "[Settings]\nPort=1\n");
    fs::remove(File());
    // The file has to be removed before this, while the folder still allows it. Execute permission
    // stays so that the later fs::exists can look inside.
    fs::permissions(folder_.Path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_THROW(Ini().WriteString("Settings", "Port", "80"), EIniFileException);
    EXPECT_FALSE(fs::exists(File()));
}

}  // namespace
}  // namespace kx70
