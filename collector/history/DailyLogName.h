#pragma once
// The name of a unit's daily log: KX70dYYYYMMDD.txt, the day being the local date of its lines.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kx70 {

std::string DailyLogName(std::chrono::year_month_day day);
// The day a file name stands for, when it is a daily file's name ("KX70d20261024.txt").
std::optional<std::chrono::sys_days> DayOfDailyLogName(std::string_view name);

}  // namespace kx70
