#pragma once
// Which series each column of a log line adds to: a series is a sensor under one name (slot,
// name, suffix), so a renamed sensor's readings go on under its new name and both show.
// Lines are taken in file order, so the names in effect move forward with them.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "collector/history/SensorNames.h"

namespace kx70 {

struct SeriesKey {
    int slot = 0;
    std::string name;
    std::string suffix;
    bool operator==(const SeriesKey&) const = default;
};

// The place of each series in a list of them, found by hashing: sensors renamed at every
// read make many series, and none may cost a walk through all the others.
class SeriesIndex {
public:
    explicit SeriesIndex(std::vector<SeriesKey>& keys);  // keys outlives this
    std::uint32_t IndexOf(const SeriesKey& key);  // adds a key not yet in the list

private:
    std::vector<SeriesKey>& keys_;
    std::unordered_map<std::string, std::uint32_t> places_;
};

class ColumnSeries {
public:
    // Both outlive this.
    ColumnSeries(const std::vector<SensorNamesChange>& names, SeriesIndex& series);

    // The series of each column (from 0) of a line of `columns` values logged at unixSeconds.
    const std::vector<std::uint32_t>& SeriesOfLine(std::int64_t unixSeconds, std::size_t columns);

private:
    const std::vector<SensorNamesChange>& names_;
    SeriesIndex& series_;
    std::size_t change_ = 0;  // of names_, in effect for the last line
    std::vector<std::vector<std::uint32_t>> byChange_;  // [change][column]: series
};

}  // namespace kx70
