/*
 * Turns a unit's daily log files into CSV text, one piece per call. Next() walks the files line by
 * line, passes over lines that do not parse or lie outside from_ up to but not including to_, and
 * keeps its place in nextFile_ and lines_ between calls. The header waits for the first row, whose
 * column count it needs; a range without rows gets its header at the end.
 */
#include "collector/history/CsvExport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "collector/history/HistoryStore.h"
#include "collector/history/LogLine.h"

namespace kx70 {
namespace {

void AppendField(std::string& out, std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += field;
        return;
    }
    out += '"';
    for (const char c : field) {
        // A quote inside a quoted field is doubled: a"b becomes "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

std::int64_t AsIfUtc(const LocalStamp& stamp) {
    using namespace std::chrono;
    const sys_days day = year_month_day{year(stamp.year), month(static_cast<unsigned>(stamp.month)),
                                        std::chrono::day(static_cast<unsigned>(stamp.day))};
    return day.time_since_epoch().count() * 86400LL + stamp.hour * 3600 + stamp.minute * 60 + stamp.second;
}

}  // namespace

std::string IsoTimeText(const LocalStamp& stamp, std::int64_t unixSeconds) {
    // The local time read as if it were UTC, less the true moment, is the UTC offset: 12:00 local
    // at 11:00 UTC gives 3600, written +01:00. The sign is kept apart from the minutes, so -12600
    // becomes 210 minutes and -03:30.
    const std::int64_t offset = AsIfUtc(stamp) - unixSeconds;
    const std::int64_t minutes = (offset < 0 ? -offset : offset) / 60;
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", stamp.year, stamp.month, stamp.day,
                  stamp.hour, stamp.minute, stamp.second, offset < 0 ? '-' : '+', static_cast<int>(minutes / 60),
                  static_cast<int>(minutes % 60));
    return text;
}

CsvExport::CsvExport(std::string unitFolder, std::int64_t from, std::int64_t to)
    : names_(ReadSensorNamesFile(unitFolder)), from_(from), to_(to), files_(DailyFilesFor(unitFolder, from, to)) {}

std::string CsvExport::header(std::size_t columnsOfFirstLine) const {
    // The names in effect over the range, column by column, each once.
    std::vector<std::vector<std::string>> columns(columnsOfFirstLine);
    const SensorNamesChange* first = NamesAt(names_, from_);
    for (const SensorNamesChange& change : names_) {
        // The change found for from_ counts even when it began before the range, as its names
        // still apply at the start.
        if (&change != first && (change.fromUnixSeconds < from_ || change.fromUnixSeconds >= to_)) continue;
        // A change may name more columns than the first line has values; the header then grows to
        // fit.
        if (change.columns.size() > columns.size()) columns.resize(change.columns.size());
        for (std::size_t i = 0; i < change.columns.size(); ++i) {
            std::vector<std::string>& known = columns[i];
            if (std::find(known.begin(), known.end(), change.columns[i].name) == known.end())
                known.push_back(change.columns[i].name);
        }
    }
    std::string row = "time";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        std::string joined;
        for (const std::string& name : columns[i]) joined += (joined.empty() ? "" : " / ") + name;
        row += ',';
        AppendField(row, joined.empty() ? "sensor " + std::to_string(i + 1) : joined);
    }
    return row + "\r\n";
}

std::string CsvExport::Next() {
    std::string piece;
    LocalStamp stamp;
    std::vector<float> values;
    // The size is checked between lines, so a row is never split and a piece may run over the
    // limit. Skipped lines add nothing and the loop goes on, so an empty piece means the end.
    while (!ended_ && piece.size() < kPieceBytes) {
        if (!lines_) {
            if (nextFile_ == files_.size()) {
                ended_ = true;
                break;
            }
            lines_ = std::make_unique<LogFileLines>(files_[nextFile_++]);
            // Each file gets a fresh reader, so nothing kept from the previous file's stamps
            // affects this one.
            clock_ = LocalTimeReader();
        }
        const std::optional<std::string_view> line = lines_->Next();
        if (!line) {
            lines_.reset();
            continue;
        }
        if (!ReadLogLine(*line, stamp, values)) continue;
        const std::int64_t second = clock_.UnixSeconds(stamp);
        if (second < from_ || second >= to_) continue;
        if (!std::exchange(headerDone_, true)) piece += header(values.size());
        piece += IsoTimeText(stamp, second);
        const std::string_view logged = LoggedValues(*line);
        // Running up to and including size() keeps an empty last field: "1;2;" gives 1, 2 and an
        // empty one. The values are copied as logged, so one with a decimal comma is quoted.
        for (std::size_t at = 0; at <= logged.size() && !values.empty();) {
            std::size_t end = logged.find(';', at);
            if (end == std::string_view::npos) end = logged.size();
            piece += ',';
            AppendField(piece, logged.substr(at, end - at));
            at = end + 1;
        }
        piece += "\r\n";
    }
    // Reached with no row written: the header alone goes out, and the next call returns empty.
    if (ended_ && !std::exchange(headerDone_, true)) piece += header(0);
    return piece;
}

}  // namespace kx70
