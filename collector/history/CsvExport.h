#pragma once
// A unit's logged readings of a range as CSV, made a piece at a time so that any range costs
// the same memory: a header row ("time" and each column's names in the range, a renamed
// sensor's names joined by " / "), then a row per log line in the range, its time as ISO 8601
// with the UTC offset of its moment and its values as logged. Fields holding a comma, a
// quote or a line end are quoted.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "collector/history/LocalTime.h"
#include "collector/history/LogFileLines.h"
#include "collector/history/SensorNames.h"

namespace kx70 {

class CsvExport {
public:
    static constexpr std::size_t kPieceBytes = 64 * 1024;

    CsvExport(std::string unitFolder, std::int64_t from, std::int64_t to);

    // The next piece, about kPieceBytes; empty at the end.
    std::string Next();

private:
    std::string header(std::size_t columnsOfFirstLine) const;

    std::vector<SensorNamesChange> names_;
    std::int64_t from_, to_;
    std::vector<std::string> files_;
    std::size_t nextFile_ = 0;
    std::unique_ptr<LogFileLines> lines_;
    LocalTimeReader clock_;
    bool headerDone_ = false;
    bool ended_ = false;
};

// A line's moment as 2027-01-15T12:00:00+01:00.
std::string IsoTimeText(const LocalStamp& stamp, std::int64_t unixSeconds);

}  // namespace kx70
