/*
 * Answers a range query by planning buckets, picking the daily files by name, bringing one cached
 * summary per file up to date and adding its readings into buckets per series. Whole-minute
 * buckets are merged from the summaries' cells; finer ones use the summary to find where in the
 * file to start reading lines. The cache is days_, recent_ and bytes_, which change together under
 * mutex_. Within a query the order matters: summaryOf for each path, then readOn, then the use of
 * the summaries, and evict last, because it may destroy them.
 */
#include "collector/history/HistoryStore.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <thread>

#include "collector/history/DailyLogName.h"
#include "collector/history/LogFileLines.h"
#include "collector/history/LogLine.h"

namespace kx70 {

namespace {

// The inode tells a replaced file from one that grew; size and time tell whether there is
// something new to read.
struct FileVersion {
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    bool operator==(const FileVersion&) const = default;
};

std::optional<FileVersion> VersionOf(const std::string& path) {
    struct stat status{};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return FileVersion{static_cast<std::uint64_t>(status.st_ino), static_cast<std::uint64_t>(status.st_size),
                       static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

// Files read at once when many are not yet summed up.
constexpr std::size_t kReaders = 4;

// Rounds down for times before 1970 too, where % gives a negative rest: -30 has rest -30 and
// becomes -60, not 0.
std::int64_t MinuteOf(std::int64_t seconds) {
    const std::int64_t rest = seconds % kSecondsPerMinute;
    return rest < 0 ? seconds - rest - kSecondsPerMinute : seconds - rest;
}

}  // namespace

struct HistoryStore::UnitNames {
    std::optional<FileVersion> version;
    // Shared with the summaries read under these names, which compare the pointer, not the
    // contents, to see whether they are out of date.
    std::shared_ptr<const std::vector<SensorNamesChange>> changes;
};

struct HistoryStore::DaySummary {
    struct Cell {
        std::int64_t minute;
        // An index into this summary's keys, which means nothing in another file's summary.
        std::uint32_t series;
        ReadingStats stats;
    };
    FileVersion version;
    // The names it was read with: other names mean reading it again.
    std::shared_ptr<const std::vector<SensorNamesChange>> names;
    std::vector<SeriesKey> keys;
    std::vector<Cell> cells;  // by minute, then series
    std::vector<std::pair<std::int64_t, std::uint64_t>> minuteStarts;  // minute, offset of its first line
    bool inOrder = true;  // every line's time at or after the line before
    // The end of the last whole line taken. An unfinished line after it is read the next time.
    std::uint64_t readUpTo = 0;
    // Kept between reads, as is lastSecond, so that lines read on later are dated and checked for
    // order as if the file had been read in one go.
    LocalTimeReader clock;
    std::int64_t lastSecond = INT64_MIN;

    // Counts capacities, so the result changes when ReadOn grows the vectors. Whoever keeps a
    // running total must take the old value off before reading and add the new one after.
    std::size_t Bytes() const {
        std::size_t bytes = sizeof(*this) + cells.capacity() * sizeof(Cell) +
                            minuteStarts.capacity() * sizeof(minuteStarts[0]);
        for (const SeriesKey& key : keys) bytes += sizeof(key) + key.name.capacity() + key.suffix.capacity();
        return bytes;
    }

    // Changes nothing outside this summary, which lets several summaries be read on different
    // threads. Readings gather per series for the current minute and become cells when the minute
    // changes.
    void ReadOn(const std::string& path) {
        LogFileLines lines(path, readUpTo);
        SeriesIndex index(keys);
        ColumnSeries series(*names, index);
        const std::size_t firstNew = cells.size();
        std::vector<ReadingStats> minute;    // by series, of the minute being read
        std::vector<std::uint32_t> touched;  // the series with readings in it
        std::int64_t current = INT64_MIN;
        // Must run before current moves on, since the cells take their minute from it. The first
        // call finds touched empty, so the INT64_MIN start value never gets into a cell.
        const auto flush = [&] {
            std::sort(touched.begin(), touched.end());
            for (const std::uint32_t i : touched) {
                cells.push_back(Cell{current, i, minute[i]});
                minute[i] = ReadingStats{};
            }
            touched.clear();
        };
        LocalStamp stamp;
        std::vector<float> values;
        while (const std::optional<std::string_view> line = lines.Next()) {
            if (!ReadLogLine(*line, stamp, values)) continue;
            const std::int64_t second = clock.UnixSeconds(stamp);
            if (second < lastSecond) inOrder = false;
            lastSecond = second;
            const std::int64_t at = MinuteOf(second);
            if (at != current) {
                flush();
                current = at;
                // When reading resumes within the last minute seen, that minute keeps its first
                // offset and gets no second entry.
                if (minuteStarts.empty() || minuteStarts.back().first != at) minuteStarts.emplace_back(at, lines.LineOffset());
            }
            const std::vector<std::uint32_t>& columns = series.SeriesOfLine(second, values.size());
            for (std::size_t column = 0; column < values.size(); ++column) {
                // NaN stands for a field without a usable number and must not count as a reading.
                if (std::isnan(values[column])) continue;
                if (columns[column] >= minute.size()) minute.resize(keys.size());
                ReadingStats& stats = minute[columns[column]];
                if (stats.count == 0) touched.push_back(columns[column]);
                stats.Add(values[column]);
            }
        }
        // The last minute may be only half written. Its remaining lines then make further cells
        // for the same minute on the next read, which normalize merges.
        flush();
        readUpTo = lines.EndOffset();
        normalize(firstNew);
    }

private:
    // Cells of one minute and series merged into one, in order.
    void normalize(std::size_t firstNew) {
        const auto before = [](const Cell& a, const Cell& b) {
            return a.minute != b.minute ? a.minute < b.minute : a.series < b.series;
        };
        // The old cells are already in order, so the whole vector is sorted only if the seam or
        // the new part is not. With an old end of minute 600, series 2, a new start of minute 600,
        // series 0 forces the sort; series 3 would not.
        if (firstNew > 0 && firstNew < cells.size() && !before(cells[firstNew - 1], cells[firstNew]))
            std::stable_sort(cells.begin(), cells.end(), before);
        else if (!std::is_sorted(cells.begin() + static_cast<std::ptrdiff_t>(firstNew), cells.end(), before))
            std::stable_sort(cells.begin(), cells.end(), before);
        // Compacts in place: kept never passes i, so no cell is overwritten before it has been
        // read.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (kept > 0 && cells[kept - 1].minute == cells[i].minute && cells[kept - 1].series == cells[i].series)
                cells[kept - 1].stats.Merge(cells[i].stats);
            else
                cells[kept++] = cells[i];
        }
        cells.resize(kept);
    }
};

HistoryStore::HistoryStore(std::string logFolder, std::size_t cacheBytes)
    : logFolder_(std::move(logFolder)), cacheBytes_(cacheBytes) {}

HistoryStore::~HistoryStore() = default;

std::size_t HistoryStore::CachedBytes() const {
    // Read holds this lock while it reads files, so the call can wait for a whole query.
    const std::lock_guard lock(mutex_);
    return bytes_;
}

std::vector<std::string> DailyFilesFor(const std::string& unitFolder, std::int64_t from, std::int64_t to) {
    namespace fs = std::filesystem;
    using namespace std::chrono;
    // A line's local date is within a day of its UTC date.
    const sys_days first = floor<days>(sys_seconds(seconds(from))) - days(1);
    // For a range within 24 October UTC this takes in the files of 23 to 25 October. A file too
    // many does no harm, as Read checks the times again.
    const sys_days last = floor<days>(sys_seconds(seconds(to))) + days(1);
    std::vector<std::pair<sys_days, std::string>> found;
    std::error_code error;
    // A folder that is missing or cannot be listed sets error and ends the loop, which leaves the
    // list without further files.
    for (fs::directory_iterator entries(unitFolder, error); !error && entries != fs::directory_iterator();
         entries.increment(error)) {
        const std::optional<sys_days> day = DayOfDailyLogName(entries->path().filename().native());
        if (day && *day >= first && *day <= last) found.emplace_back(*day, entries->path().string());
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (auto& [day, path] : found) paths.push_back(std::move(path));
    return paths;
}

const HistoryStore::UnitNames& HistoryStore::namesOf(const std::string& unit) {
    const std::string path = logFolder_ + "/" + unit + "/" + std::string(kSensorNamesFileName);
    std::unique_ptr<UnitNames>& names = names_[unit];
    // Taken before the file is read: a change in between then shows as another version on the next
    // call.
    const std::optional<FileVersion> version = VersionOf(path);
    // Two empty versions are equal, so a unit without a names file also keeps its empty list and
    // its pointer.
    if (names && names->version == version) return *names;
    auto fresh = std::make_unique<UnitNames>();
    fresh->version = version;
    fresh->changes = std::make_shared<const std::vector<SensorNamesChange>>(
        version ? ReadSensorNamesFile(logFolder_ + "/" + unit) : std::vector<SensorNamesChange>{});
    // Summaries read with the old names read their files again.
    names = std::move(fresh);
    return *names;
}

HistoryStore::DaySummary& HistoryStore::summaryOf(const std::string& path, const UnitNames& names,
                                                  std::vector<std::pair<DaySummary*, std::string>>& toRead) {
    const std::optional<FileVersion> version = VersionOf(path);
    auto found = days_.find(path);
    if (found != days_.end()) {
        DaySummary& summary = *found->second.first;
        // The same inode with at least the bytes already read counts as growth and keeps the
        // summary. A shorter, replaced or vanished file, or new names, starts again from an empty
        // one.
        const bool same = version && summary.names == names.changes && version->inode == summary.version.inode &&
                          version->size >= summary.readUpTo;
        if (!same) {
            bytes_ -= summary.Bytes();
            recent_.erase(found->second.second);
            days_.erase(found);
            found = days_.end();
        }
    }
    if (found == days_.end()) {
        auto summary = std::make_unique<DaySummary>();
        summary->names = names.changes;
        recent_.push_front(path);
        found = days_.emplace(path, std::make_pair(std::move(summary), recent_.begin())).first;
        bytes_ += found->second.first->Bytes();
    } else {
        // splice moves the list node itself, so the iterator kept in days_ stays valid.
        recent_.splice(recent_.begin(), recent_, found->second.second);
    }
    DaySummary& summary = *found->second.first;
    // A new summary still has the all-zero version, so an existing file is queued for reading
    // here. A file that cannot be examined is not queued.
    if (version && !(summary.version == *version)) {
        bytes_ -= summary.Bytes();  // counted again once read
        // This is the version from before the read. Lines appended meanwhile change the file's
        // version again, so the next query reads on.
        summary.version = *version;
        // The pointer outlasts later insertions because the map holds the summary through a
        // unique_ptr.
        toRead.emplace_back(&summary, path);
    }
    return summary;
}

void HistoryStore::readOn(const std::vector<std::pair<DaySummary*, std::string>>& toRead) {
    // Files not yet read (a long range, cold) are read side by side.
    std::atomic<std::size_t> next{0};
    // The shared counter gives each index to one thread, so no summary has two readers.
    const auto reader = [&] {
        for (std::size_t i = next++; i < toRead.size(); i = next++) toRead[i].first->ReadOn(toRead[i].second);
    };
    std::vector<std::thread> helpers;
    // The calling thread reads too: ten files start three helpers, two files start one, and one
    // file or none starts no thread.
    for (std::size_t i = 1; i < std::min(toRead.size(), kReaders); ++i) helpers.emplace_back(reader);
    reader();
    for (std::thread& helper : helpers) helper.join();
    // Added up after the joins, on the calling thread alone, since bytes_ is not atomic. This
    // restores what summaryOf took off.
    for (const auto& [summary, path] : toRead) bytes_ += summary->Bytes();
}

void HistoryStore::evict() {
    // The one just read stays, even alone above the bound.
    while (bytes_ > cacheBytes_ && recent_.size() > 1) {
        // recent_ and days_ hold the same paths, so the lookup finds an entry.
        const auto found = days_.find(recent_.back());
        bytes_ -= found->second.first->Bytes();
        days_.erase(found);
        recent_.pop_back();
    }
}

History HistoryStore::Read(const std::string& unit, std::int64_t from, std::int64_t to, std::int64_t points) {
    History history;
    history.plan = PlanBuckets(from, to, points);
    const BucketPlan& plan = history.plan;
    const std::size_t count = static_cast<std::size_t>(plan.Count());
    std::vector<SeriesKey> keys;
    SeriesIndex ourSeries(keys);
    std::vector<std::vector<ReadingStats>> stats;  // [series][bucket]
    // The second must lie within the plan, or the index runs out of the row. With plan.from 600
    // and step 300, second 1250 falls in bucket 2. The reference holds until the next call, which
    // may grow stats.
    const auto statsOf = [&](std::uint32_t series, std::int64_t second) -> ReadingStats& {
        if (series >= stats.size()) stats.resize(series + 1, std::vector<ReadingStats>(count));
        return stats[series][static_cast<std::size_t>((second - plan.from) / plan.step)];
    };
    const std::lock_guard lock(mutex_);
    const UnitNames& names = namesOf(unit);
    // A cell cannot be split, so its minute must fit into one bucket: a step of 300 can use cells,
    // a step of 90 needs the lines.
    const bool byMinutes = plan.step % kSecondsPerMinute == 0;
    const std::vector<std::string> paths = DailyFilesFor(logFolder_ + "/" + unit, plan.from, plan.to);
    std::vector<std::pair<DaySummary*, std::string>> toRead;
    std::vector<const DaySummary*> summaries;
    for (const std::string& path : paths) summaries.push_back(&summaryOf(path, names, toRead));
    readOn(toRead);
    for (std::size_t file = 0; file < paths.size(); ++file) {
        const std::string& path = paths[file];
        const DaySummary& summary = *summaries[file];
        if (byMinutes) {
            // Each file numbers its series by itself. This maps them to the result's numbers,
            // where UINT32_MAX means not met yet.
            std::vector<std::uint32_t> toOurs(summary.keys.size(), UINT32_MAX);
            // The binary search relies on the cell order that normalize leaves.
            const auto first = std::lower_bound(summary.cells.begin(), summary.cells.end(), plan.from,
                                                [](const DaySummary::Cell& cell, std::int64_t at) { return cell.minute < at; });
            for (auto cell = first; cell != summary.cells.end() && cell->minute < plan.to; ++cell) {
                std::uint32_t& ours = toOurs[cell->series];
                if (ours == UINT32_MAX) {
                    const SeriesKey& key = summary.keys[cell->series];
                    ours = ourSeries.IndexOf(key);
                }
                statsOf(ours, cell->minute).Merge(cell->stats);
            }
            continue;
        }
        // Finer than a minute: the lines themselves, from the first minute asked for.
        std::uint64_t offset = 0;
        LocalTimeReader clock;
        // minuteStarts ascends only if the file's times do. Otherwise the file is read from its
        // beginning.
        if (summary.inOrder) {
            const auto start = std::lower_bound(summary.minuteStarts.begin(), summary.minuteStarts.end(),
                                                MinuteOf(plan.from),
                                                [](const auto& entry, std::int64_t at) { return entry.first < at; });
            if (start == summary.minuteStarts.end()) continue;
            offset = start->second;
            // Puts the clock just before this minute, as the skipped lines would have. If the
            // minute belongs to the second pass of a repeated hour, that second is already past
            // the first pass, so the later moment is chosen.
            if (start != summary.minuteStarts.begin()) clock.ResumeAfter(start->first - 1);
        }
        LogFileLines lines(path, offset);
        ColumnSeries series(*names.changes, ourSeries);
        LocalStamp stamp;
        std::vector<float> values;
        while (const std::optional<std::string_view> line = lines.Next()) {
            if (!ReadLogLine(*line, stamp, values)) continue;
            const std::int64_t second = clock.UnixSeconds(stamp);
            if (!plan.Holds(second)) {
                // In an ordered file nothing after this line can fall in the range; in any other a
                // later line still may.
                if (summary.inOrder && second >= plan.to) break;
                continue;
            }
            const std::vector<std::uint32_t>& columns = series.SeriesOfLine(second, values.size());
            for (std::size_t column = 0; column < values.size(); ++column)
                if (!std::isnan(values[column])) statsOf(columns[column], second).Add(values[column]);
        }
    }
    // The summaries are not used beyond this point, so their pointers may now become invalid.
    evict();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        SensorHistory sensor{keys[i], {}};
        // A key can exist without a row in stats, when its column held no number in the range.
        if (i < stats.size())
            for (std::size_t b = 0; b < count; ++b)
                if (const ReadingStats& bucket = stats[i][b]; bucket.count > 0)
                    sensor.buckets.push_back(HistoryBucket{plan.from + static_cast<std::int64_t>(b) * plan.step,
                                                           bucket.min, bucket.max, bucket.Mean(), bucket.count});
        // Dropping sensors without buckets also lets the sort below call front().
        if (!sensor.buckets.empty()) history.sensors.push_back(std::move(sensor));
    }
    std::stable_sort(history.sensors.begin(), history.sensors.end(),
                     [](const SensorHistory& a, const SensorHistory& b) {
                         if (a.sensor.slot != b.sensor.slot) return a.sensor.slot < b.sensor.slot;
                         return a.buckets.front().start < b.buckets.front().start;
                     });
    return history;
}

}  // namespace kx70
