#include "collector/history/LocalTime.h"

#include <algorithm>
#include <ctime>
#include <tuple>
#include <utility>

namespace kx70 {
namespace {

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysIn(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Unix second of the minute's start under one guess of DST, when the zone rules give that
// local minute back for it.
std::optional<std::int64_t> MinuteStart(const LocalStamp& stamp, int isDst) {
    std::tm fields{};
    fields.tm_year = stamp.year - 1900;
    fields.tm_mon = stamp.month - 1;
    fields.tm_mday = stamp.day;
    fields.tm_hour = stamp.hour;
    fields.tm_min = stamp.minute;
    fields.tm_isdst = isDst;
    const std::time_t made = std::mktime(&fields);
    std::tm back{};
    if (made == static_cast<std::time_t>(-1)) return std::nullopt;
    if (localtime_r(&made, &back) == nullptr) return std::nullopt;
    if (back.tm_year != stamp.year - 1900 || back.tm_mon != stamp.month - 1 || back.tm_mday != stamp.day ||
        back.tm_hour != stamp.hour || back.tm_min != stamp.minute)
        return std::nullopt;
    return static_cast<std::int64_t>(made);
}

}  // namespace

std::optional<LocalStamp> ParseLocalStamp(std::string_view text) {
    if (text.size() < 14) return std::nullopt;
    int digits[14];
    for (int i = 0; i < 14; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        digits[i] = text[i] - '0';
    }
    const auto number = [&digits](int from, int count) {
        int value = 0;
        for (int i = from; i < from + count; ++i) value = value * 10 + digits[i];
        return value;
    };
    LocalStamp stamp{number(0, 4), number(4, 2), number(6, 2), number(8, 2), number(10, 2), number(12, 2)};
    if (stamp.year < 1970 || stamp.month < 1 || stamp.month > 12 || stamp.day < 1 ||
        stamp.day > DaysIn(stamp.year, stamp.month) || stamp.hour > 23 || stamp.minute > 59 || stamp.second > 59)
        return std::nullopt;
    return stamp;
}

namespace {

// The Unix second of the local minute's start, earlier and later where the minute comes twice.
std::pair<std::int64_t, std::int64_t> MinuteMoments(const LocalStamp& stamp) {
    const std::optional<std::int64_t> standard = MinuteStart(stamp, 0);
    const std::optional<std::int64_t> summer = MinuteStart(stamp, 1);
    if (standard && summer) return {std::min(*standard, *summer), std::max(*standard, *summer)};
    if (standard || summer) return {standard ? *standard : *summer, standard ? *standard : *summer};
    // A minute the clocks skipped: a clock set by hand, say. Read as mktime reads it.
    std::tm fields{};
    fields.tm_year = stamp.year - 1900;
    fields.tm_mon = stamp.month - 1;
    fields.tm_mday = stamp.day;
    fields.tm_hour = stamp.hour;
    fields.tm_min = stamp.minute;
    fields.tm_isdst = -1;
    const auto made = static_cast<std::int64_t>(std::mktime(&fields));
    return {made, made};
}

// The Unix second of the day's 00:00 when every hour of the day, and the next 00:00, start
// under the offset of its 00:00: the day then needs no more of the zone rules. localtime_r
// costs a tenth of mktime, and both take the C library's zone lock, which the threads reading
// files side by side share.
std::optional<std::int64_t> UniformDayStart(const LocalStamp& stamp) {
    LocalStamp midnight = stamp;
    midnight.hour = 0;
    midnight.minute = 0;
    const auto [earlier, later] = MinuteMoments(midnight);
    if (earlier != later) return std::nullopt;
    long offset = 0;
    for (int hour = 0; hour <= 24; ++hour) {
        const std::time_t at = static_cast<std::time_t>(earlier + hour * 3600);
        std::tm fields{};
        if (localtime_r(&at, &fields) == nullptr) return std::nullopt;
        if (hour == 0) offset = fields.tm_gmtoff;
        if (fields.tm_gmtoff != offset || fields.tm_min != 0 || fields.tm_hour != hour % 24) return std::nullopt;
    }
    return earlier;
}

}  // namespace

std::int64_t LocalTimeReader::UnixSeconds(const LocalStamp& stamp) {
    const std::int64_t dayKey = (static_cast<std::int64_t>(stamp.year) * 100 + stamp.month) * 100 + stamp.day;
    const std::int64_t hourKey = dayKey * 100 + stamp.hour;
    const std::int64_t key = hourKey * 100 + stamp.minute;
    if (dayKey != dayKey_) {
        dayKey_ = dayKey;
        const std::optional<std::int64_t> start = UniformDayStart(stamp);
        dayUniform_ = start.has_value();
        dayStart_ = start.value_or(0);
    }
    if (dayUniform_) {
        minuteEarlier_ = minuteLater_ = dayStart_ + stamp.hour * 3600 + stamp.minute * 60;
    } else if (key != minuteKey_) {
        minuteKey_ = key;
        // In a day whose rules change, an hour whose first and last minutes are 59 minutes
        // apart under the same rules is worked out once, any other minute by minute.
        if (hourKey != hourKey_) {
            hourKey_ = hourKey;
            LocalStamp first = stamp, last = stamp;
            first.minute = 0;
            last.minute = 59;
            const auto start = MinuteMoments(first);
            const auto end = MinuteMoments(last);
            hourUniform_ = end.first - start.first == 59 * 60 && end.second - start.second == 59 * 60;
            hourEarlier_ = start.first;
            hourLater_ = start.second;
        }
        if (hourUniform_) {
            minuteEarlier_ = hourEarlier_ + stamp.minute * 60;
            minuteLater_ = hourLater_ + stamp.minute * 60;
        } else {
            std::tie(minuteEarlier_, minuteLater_) = MinuteMoments(stamp);
        }
    }
    std::int64_t seconds = minuteEarlier_ + stamp.second;
    // The repeated hour's second pass: the file has already gone past this moment's first pass.
    if (minuteLater_ != minuteEarlier_ && previous_ > seconds) seconds = minuteLater_ + stamp.second;
    previous_ = seconds;
    return seconds;
}

}  // namespace kx70
