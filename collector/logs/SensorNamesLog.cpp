/*
 * Keeps the names file in step with the sensors of each read: Note compares the columns with the
 * last ones written and appends a line only when they differ. The last ones come from the file at
 * the first call and from memory after that.
 */
#include "collector/logs/SensorNamesLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "collector/history/LocalTime.h"

namespace kx70 {
namespace {

std::vector<SensorColumn> ColumnsOf(const std::vector<SensorValue>& sensors) {
    std::vector<SensorColumn> columns;
    columns.reserve(sensors.size());
    for (const SensorValue& sensor : sensors) columns.push_back(SensorColumn{sensor.name, sensor.suffix});
    return columns;
}

bool Append(const std::string& path, const std::string& line) {
    std::error_code made;
    // An error here is not looked at, since the open below fails if the folder is still missing.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), made);
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const std::string whole = line + "\r\n";
    const bool written = ::write(fd, whole.data(), whole.size()) == static_cast<ssize_t>(whole.size());
    return ::close(fd) == 0 && written;
}

}  // namespace

SensorNamesLog::SensorNamesLog(std::string unitFolder)
    : unitFolder_(std::move(unitFolder)), path_(unitFolder_ + "/" + std::string(kSensorNamesFileName)) {}

bool SensorNamesLog::Note(const std::vector<SensorValue>& sensors, const std::string& logLine) {
    if (!known_) {
        const std::vector<SensorNamesChange> changes = ReadSensorNamesFile(unitFolder_);
        if (!changes.empty()) written_ = changes.back().columns;
        known_ = true;
    }
    std::vector<SensorColumn> columns = ColumnsOf(sensors);
    if (columns == written_) return true;
    const std::optional<LocalStamp> stamp = ParseLocalStamp(logLine);
    // Without a time stamp the change cannot be dated; written_ stays as it was, so the next read
    // compares again.
    if (!stamp) return true;
    const SensorNamesChange change{LocalTimeReader().UnixSeconds(*stamp), columns};
    if (!Append(path_, SensorNamesLine(change))) return false;
    // Set only now: set before the append, a failed write would pass for done.
    written_ = std::move(columns);
    return true;
}

}  // namespace kx70
