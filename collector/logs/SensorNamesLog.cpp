#include "collector/logs/SensorNamesLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "collector/history/LocalTime.h"

namespace kx70 {
namespace {

std::vector<SensorColumn> ColumnsOf(const std::vector<SensorValue>& sensors) {
    std::vector<SensorColumn> columns;
    columns.reserve(sensors.size());
    for (const SensorValue& sensor : sensors) columns.push_back(SensorColumn{sensor.name, sensor.suffix});
    return columns;
}

// The names the file ends with: its last lines are enough.
std::vector<SensorColumn> LastWritten(const std::string& path) {
    constexpr std::streamoff kTail = 64 * 1024;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    const std::streamoff size = in.tellg();
    in.seekg(size > kTail ? size - kTail : 0);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    const std::vector<SensorNamesChange> changes = ParseSensorNamesFile(bytes, 1);
    return changes.empty() ? std::vector<SensorColumn>{} : changes.back().columns;
}

bool Append(const std::string& path, const std::string& line) {
    std::error_code made;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), made);
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const std::string whole = line + "\r\n";
    const bool written = ::write(fd, whole.data(), whole.size()) == static_cast<ssize_t>(whole.size());
    return ::close(fd) == 0 && written;
}

}  // namespace

SensorNamesLog::SensorNamesLog(std::string unitFolder) : path_(std::move(unitFolder) + "/" + std::string(kSensorNamesFileName)) {}

bool SensorNamesLog::Note(const std::vector<SensorValue>& sensors, const std::string& logLine) {
    if (!known_) {
        written_ = LastWritten(path_);
        known_ = true;
    }
    std::vector<SensorColumn> columns = ColumnsOf(sensors);
    if (columns == written_) return true;
    const std::optional<LocalStamp> stamp = ParseLocalStamp(logLine);
    if (!stamp) return true;
    const SensorNamesChange change{LocalTimeReader().UnixSeconds(*stamp), columns};
    if (!Append(path_, SensorNamesLine(change))) return false;
    written_ = std::move(columns);
    return true;
}

}  // namespace kx70
