#pragma once
// Log time stamps are local time (YYYYMMDDhhmmss, as the window writes them). This turns them
// into Unix seconds with the machine's zone rules (TZ, else /etc/localtime). In the hour a
// DST change repeats, a stamp stands for two moments: lines are read in file order, so the
// earlier moment is taken until the file has gone past it, then the later one.
#include <cstdint>
#include <optional>
#include <string_view>

namespace kx70 {

struct LocalStamp {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// The 14 digits at the start of text, checked as a date and time; nothing when they are not.
std::optional<LocalStamp> ParseLocalStamp(std::string_view text);

// Converts the stamps of one file in order. A day under one UTC offset throughout is worked
// out once; a day with a change of rules hour by hour, and such an hour minute by minute.
class LocalTimeReader {
public:
    std::int64_t UnixSeconds(const LocalStamp& stamp);
    // Reading on from the middle of a file: the line before stood for this second.
    void ResumeAfter(std::int64_t unixSeconds) { previous_ = unixSeconds; }

private:
    std::int64_t dayKey_ = -1;        // YYYYMMDD of the day below
    bool dayUniform_ = false;         // its hours are 3600 s apart under one offset
    std::int64_t dayStart_ = 0;       // Unix second of its 00:00 where uniform
    std::int64_t hourKey_ = -1;       // YYYYMMDDhh of the hour below
    bool hourUniform_ = false;        // its minutes are 60 s apart under one rule each
    std::int64_t hourEarlier_ = 0;    // Unix second of its :00, the earlier one where repeated
    std::int64_t hourLater_ = 0;
    std::int64_t minuteKey_ = -1;     // YYYYMMDDhhmm of the minute below
    std::int64_t minuteEarlier_ = 0;  // Unix second of its :00, the earlier one where repeated
    std::int64_t minuteLater_ = 0;    // the later one; the same where the minute is not repeated
    std::int64_t previous_ = INT64_MIN;
};

}  // namespace kx70
