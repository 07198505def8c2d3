/*
 * Builds the file name of one day's log and reads the day back out of such a name. Both directions
 * share the prefix and suffix, so a valid day with a four-digit year comes back unchanged.
 */
#include "collector/history/DailyLogName.h"

#include <cstdio>

namespace kx70 {
namespace {
constexpr std::string_view kFilePrefix = "KX70d";
constexpr std::string_view kFileSuffix = ".txt";
}  // namespace

std::string DailyLogName(std::chrono::year_month_day day) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04d%02u%02u", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                  static_cast<unsigned>(day.day()));
    return std::string(kFilePrefix) + digits + std::string(kFileSuffix);
}

std::optional<std::chrono::sys_days> DayOfDailyLogName(std::string_view name) {
    constexpr std::size_t kDigits = 8;
    if (name.size() != kFilePrefix.size() + kDigits + kFileSuffix.size() || !name.starts_with(kFilePrefix) ||
        !name.ends_with(kFileSuffix))
        return std::nullopt;
    const std::string_view digits = name.substr(kFilePrefix.size(), kDigits);
    // The arithmetic below takes '0' off each character unchecked, so anything but digits has to
    // be refused first.
    if (digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    const auto number = [&digits](std::size_t from, std::size_t count) {
        int value = 0;
        for (const char c : digits.substr(from, count)) value = value * 10 + (c - '0');
        return value;
    };
    const std::chrono::year_month_day date{std::chrono::year(number(0, 4)),
                                           std::chrono::month(static_cast<unsigned>(number(4, 2))),
                                           std::chrono::day(static_cast<unsigned>(number(6, 2)))};
    // Eight digits can still name no day: 20260230 would become 2 March in the conversion to
    // sys_days.
    if (!date.ok()) return std::nullopt;
    return std::chrono::sys_days(date);
}

}  // namespace kx70
