#pragma once
// History read back from the daily logs: a range of one unit cut into buckets per sensor.
//
// Each daily file read is kept as a summary: per minute and sensor the min, max, sum and
// count, and where each minute's lines start in the file. Buckets of a minute or more are made
// from the summaries; finer ones from the lines themselves, read from the first minute asked
// for. A file that grows (today's) is read on from where its summary ends. The summaries
// together stay below a byte bound, the least recently used going first, so memory is bounded
// whatever the fleet and a long range is not read again for every view.
//
// Safe to call from many threads: one read at a time, which reads files not yet summed up
// on up to four threads.
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "collector/history/Buckets.h"
#include "collector/history/ColumnSeries.h"

namespace kx70 {

struct HistoryBucket {
    std::int64_t start = 0;
    float min = 0, max = 0;
    double mean = 0;
    std::uint32_t count = 0;
};

struct SensorHistory {
    SeriesKey sensor;
    std::vector<HistoryBucket> buckets;  // in time order; one without readings is left out
};

struct History {
    BucketPlan plan;
    std::vector<SensorHistory> sensors;  // in slot order, then in the order they first appear
};

class HistoryStore {
public:
    // logFolder holds a folder per unit (FOLDER/NAME/KX70dYYYYMMDD.txt and its names file).
    HistoryStore(std::string logFolder, std::size_t cacheBytes);
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // unit must be a configured unit's name (letters, digits, '-', '_'); points from 1.
    History Read(const std::string& unit, std::int64_t from, std::int64_t to, std::int64_t points);

    std::size_t CachedBytes() const;

    struct DaySummary;
    struct UnitNames;

private:
    // The file's summary; one that must be read (on) is added to toRead, for readOn.
    DaySummary& summaryOf(const std::string& path, const UnitNames& names,
                          std::vector<std::pair<DaySummary*, std::string>>& toRead);
    void readOn(const std::vector<std::pair<DaySummary*, std::string>>& toRead);
    const UnitNames& namesOf(const std::string& unit);
    void evict();

    std::string logFolder_;
    std::size_t cacheBytes_;
    mutable std::mutex mutex_;
    std::list<std::string> recent_;  // paths of the summaries, the most recently used first
    std::unordered_map<std::string, std::pair<std::unique_ptr<DaySummary>, std::list<std::string>::iterator>> days_;
    std::unordered_map<std::string, std::unique_ptr<UnitNames>> names_;
    std::size_t bytes_ = 0;
};

// The daily files of a unit's folder whose lines may fall in [from, to), in day order.
std::vector<std::string> DailyFilesFor(const std::string& unitFolder, std::int64_t from, std::int64_t to);

}  // namespace kx70
