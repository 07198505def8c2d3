#pragma once
// A unit's log folder in a temporary place, written line by line from known Unix seconds, so
// tests know each reading's moment without the reader's help.
#include <stdlib.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "collector/history/SensorNames.h"
#include "core/TemperScanner.h"
#include "platform/Seams.h"

namespace kx70::test {

// The zone rules of one zone while a test runs.
class ZoneForTest {
public:
    explicit ZoneForTest(const char* zone) {
        if (const char* had = getenv("TZ")) before_ = had, hadZone_ = true;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneForTest() {
        if (hadZone_) setenv("TZ", before_.c_str(), 1); else unsetenv("TZ");
        tzset();
    }

private:
    std::string before_;
    bool hadZone_ = false;
};

inline std::string StampOf(std::int64_t unixSeconds) {
    return MakeTimeStamp(LocalDateTimeAt(static_cast<std::time_t>(unixSeconds)));
}

class UnitFolder {
public:
    UnitFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kx70-history-XXXXXX").string();
        root_ = mkdtemp(pattern.data());
        std::filesystem::create_directories(Unit());
    }
    ~UnitFolder() { std::filesystem::remove_all(root_); }
    const std::string& Root() const { return root_; }
    std::string Unit() const { return root_ + "/unit"; }

    // A line "STAMP;value;value..." in the daily file of its local date.
    void Log(std::int64_t unixSeconds, const std::string& values) {
        const std::string stamp = StampOf(unixSeconds);
        std::ofstream(Unit() + "/KX70d" + stamp.substr(0, 8) + ".txt", std::ios::binary | std::ios::app)
            << stamp << ';' << values << "\r\n";
    }
    void Names(const SensorNamesChange& change) {
        std::ofstream(Unit() + "/" + std::string(kSensorNamesFileName), std::ios::binary | std::ios::app)
            << SensorNamesLine(change) << "\r\n";
    }

private:
    std::string root_;
};

}  // namespace kx70::test
