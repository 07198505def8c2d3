#pragma once
// What the program asks of its surroundings through one door each, so that tests can
// stand in: message boxes, the clock, the locale.
#include <ctime>
#include <string>

namespace kx70 {

enum class BoxKind { Notice, Error };

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // Shows a box and waits until it is dismissed. Lines are separated by '\r'.
    virtual void Show(const std::string& caption, const std::string& text, BoxKind kind) = 0;
};

struct LocalDateTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// The machine's local time at a moment, by its zone rules.
LocalDateTime LocalDateTimeAt(std::time_t moment);

class Clock {
public:
    virtual ~Clock() = default;
    virtual LocalDateTime Now() const = 0;
};

class SystemClock final : public Clock {
public:
    LocalDateTime Now() const override;
};

// The locale facts the program uses, read once at start-up.
struct LocaleSettings {
    std::string decimalSeparator = ".";
    // Long time format: hour, separator, minutes, separator, seconds, then for a
    // 12-hour clock a blank and the morning or afternoon text.
    bool hourLeadingZero = true;
    std::string timeSeparator = ":";
    bool twelveHourClock = false;
    std::string amText = "AM";
    std::string pmText = "PM";
};

}  // namespace kx70
