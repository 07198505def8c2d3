/*
 * Notes sensor readings in a temporary folder and parses the names file back, to show that an
 * entry is added when the names change, not for each reading. A second log on the same folder
 * stands for a restart and must pick up the last names from the file.
 */
#include "collector/logs/SensorNamesLog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace kx70 {
namespace {

std::vector<SensorNamesChange> Written(const std::string& folder) {
    std::ifstream in(folder + "/" + std::string(kSensorNamesFileName), std::ios::binary);
    return ParseSensorNamesFile(std::string(std::istreambuf_iterator<char>(in), {}));
}

TEST(SensorNamesLogTest, AChangeIsWrittenOnceAndAgainAfterARestart) {
    // mkdtemp replaces the six X's in this very buffer, so the string must be writable.
    std::string pattern = (std::filesystem::temp_directory_path() / "kx70-names-XXXXXX").string();
    const std::string root = mkdtemp(pattern.data());
    // Not created here: the log has to make the folder itself.
    const std::string folder = root + "/unit";
    const std::vector<SensorValue> first{{1, "Room", 21.5f, "deg"}, {2, "Humidity", 45, "%"}};
    const std::vector<SensorValue> renamed{{1, "Room", 21.5f, "deg"}, {2, "Damp", 45, "%"}};
    {
        SensorNamesLog names(folder);
        ASSERT_TRUE(names.Note(first, "19700101000100;21.5;45"));
        ASSERT_TRUE(names.Note(first, "19700101000102;21.5;45"));
        ASSERT_TRUE(names.Note(renamed, "19700101000104;21.5;45"));
    }
    SensorNamesLog restarted(folder);  // knows the file's last names: nothing new to write
    ASSERT_TRUE(restarted.Note(renamed, "19700101000106;21.5;45"));
    const std::vector<SensorNamesChange> changes = Written(folder);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1].columns[1].name, "Damp");
    EXPECT_EQ(changes[1].columns[0].suffix, "deg");
    // An entry bears the time of the first line noted with its names: 00:01:00 and 00:01:04, hence
    // 4. The line at 00:01:02 left no entry.
    EXPECT_EQ(changes[1].fromUnixSeconds - changes[0].fromUnixSeconds, 4);
    std::filesystem::remove_all(root);
}

TEST(SensorNamesLogTest, AFolderThatCannotBeWrittenIsTold) {
    // /proc takes no new folders, even from root, so this fails whichever user runs the test.
    SensorNamesLog names("/proc/kx70-no-such-folder");
    EXPECT_FALSE(names.Note({{1, "Room", 1, "deg"}}, "19700101000100;1"));
}

}  // namespace
}  // namespace kx70
