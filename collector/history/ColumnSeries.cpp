#include "collector/history/ColumnSeries.h"

namespace kx70 {
ColumnSeries::ColumnSeries(const std::vector<SensorNamesChange>& names, std::vector<SeriesKey>& keys)
    : names_(names), keys_(keys), byChange_(names.empty() ? 1 : names.size()) {}

std::uint32_t ColumnSeries::keyIndex(const SeriesKey& key) {
    for (std::size_t i = 0; i < keys_.size(); ++i)
        if (keys_[i] == key) return static_cast<std::uint32_t>(i);
    keys_.push_back(key);
    return static_cast<std::uint32_t>(keys_.size() - 1);
}

const std::vector<std::uint32_t>& ColumnSeries::SeriesOfLine(std::int64_t unixSeconds, std::size_t columns) {
    if (!names_.empty()) {
        if (unixSeconds < names_[change_].fromUnixSeconds) change_ = 0;  // the clock went back
        while (change_ + 1 < names_.size() && names_[change_ + 1].fromUnixSeconds <= unixSeconds) ++change_;
    }
    std::vector<std::uint32_t>& series = byChange_[change_];
    for (std::size_t column = series.size(); column < columns; ++column) {
        SeriesKey key{static_cast<int>(column + 1), {}, {}};
        if (!names_.empty() && column < names_[change_].columns.size()) {
            key.name = names_[change_].columns[column].name;
            key.suffix = names_[change_].columns[column].suffix;
        }
        series.push_back(keyIndex(key));
    }
    return series;
}

}  // namespace kx70
