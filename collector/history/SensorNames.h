#pragma once
// Which sensor each column of a unit's daily logs holds. The log lines carry values only, and
// units rename, add and drop sensors: kx70d adds a line to the unit's names file
// (FOLDER/NAME/sensor-names.txt) whenever the names it reads change, and history reads the
// lines back to name the columns of the lines logged from then on.
//
// A line: the Unix second the names took effect, then for each column (slot 1, 2, ...) its
// suffix and its name, all separated by tabs. Names are bytes as the unit sent them, so a
// backslash, tab, CR and LF in them are written as \\, \t, \r and \n.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kx70 {

inline constexpr std::string_view kSensorNamesFileName = "sensor-names.txt";

struct SensorColumn {
    std::string name;    // without the sensor list's padding
    std::string suffix;  // "deg", "%", or whatever the unit wrote
    bool operator==(const SensorColumn&) const = default;
};

struct SensorNamesChange {
    std::int64_t fromUnixSeconds = 0;
    std::vector<SensorColumn> columns;  // column i holds slot i + 1
    bool operator==(const SensorNamesChange&) const = default;
};

// The line without its line end.
std::string SensorNamesLine(const SensorNamesChange& change);
// Nothing for a line that is not one (cut short by a full disk, say): it is skipped.
std::optional<SensorNamesChange> ParseSensorNamesLine(std::string_view line);
// Every change the file's bytes hold, in file order; at most maxChanges (the last ones), so a
// file grown without end costs bounded memory.
std::vector<SensorNamesChange> ParseSensorNamesFile(std::string_view bytes, std::size_t maxChanges = 10000);

// The changes of a unit's names file (FOLDER/NAME/kSensorNamesFileName): its last 4 MiB at
// most. None when there is no such file.
std::vector<SensorNamesChange> ReadSensorNamesFile(const std::string& unitFolder);

// The columns in effect at a moment: those of the last change at or before it, else of the
// first change (lines logged before kx70d kept names take the first names known).
const SensorNamesChange* NamesAt(const std::vector<SensorNamesChange>& changes, std::int64_t unixSeconds);

}  // namespace kx70
