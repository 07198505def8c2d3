/*
 * Breaks a moment down into local calendar fields.
 */
#include <ctime>

#include "platform/Seams.h"

namespace kx70 {

LocalDateTime LocalDateTimeAt(std::time_t moment) {
    std::tm local {};
    localtime_r(&moment, &local);
    // tm_year 125 with tm_mon 0 becomes year 2025, month 1.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

LocalDateTime SystemClock::Now() const { return LocalDateTimeAt(std::time(nullptr)); }

}  // namespace kx70
