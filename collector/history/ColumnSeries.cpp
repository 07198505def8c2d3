/*
 * Maps each column of a log line to the index of its series in a shared list. ColumnSeries follows
 * the names in effect and remembers the indexes per names change; SeriesIndex finds or adds those
 * not met before.
 */
#include "collector/history/ColumnSeries.h"

namespace kx70 {
namespace {
// The zero bytes keep name "ab" with suffix "c" apart from name "a" with suffix "bc".
std::string HashKey(const SeriesKey& key) {
    return std::to_string(key.slot) + '\0' + key.name + '\0' + key.suffix;
}
}  // namespace

SeriesIndex::SeriesIndex(std::vector<SeriesKey>& keys) : keys_(keys) {
    for (std::size_t i = 0; i < keys_.size(); ++i) places_.emplace(HashKey(keys_[i]), static_cast<std::uint32_t>(i));
}

std::uint32_t SeriesIndex::IndexOf(const SeriesKey& key) {
    // The list's size is the index a new key is about to get; for a known key emplace() changes
    // nothing.
    const auto [place, added] = places_.emplace(HashKey(key), static_cast<std::uint32_t>(keys_.size()));
    if (added) keys_.push_back(key);
    return place->second;
}

ColumnSeries::ColumnSeries(const std::vector<SensorNamesChange>& names, SeriesIndex& series)
    : names_(names), series_(series), byChange_(names.empty() ? 1 : names.size()) {}

const std::vector<std::uint32_t>& ColumnSeries::SeriesOfLine(std::int64_t unixSeconds, std::size_t columns) {
    if (!names_.empty()) {
        if (unixSeconds < names_[change_].fromUnixSeconds) change_ = 0;  // the clock went back
        while (change_ + 1 < names_.size() && names_[change_ + 1].fromUnixSeconds <= unixSeconds) ++change_;
    }
    std::vector<std::uint32_t>& series = byChange_[change_];
    // Only columns not yet resolved under this change are looked up. After a line of 8 columns,
    // one of 5 still gets all 8 entries back.
    for (std::size_t column = series.size(); column < columns; ++column) {
        SeriesKey key{static_cast<int>(column + 1), {}, {}};
        if (!names_.empty() && column < names_[change_].columns.size()) {
            key.name = names_[change_].columns[column].name;
            key.suffix = names_[change_].columns[column].suffix;
        }
        series.push_back(series_.IndexOf(key));
    }
    return series;
}

}  // namespace kx70
