#pragma once
// The time of day in the locale's long time format.
#include <string>

#include "platform/Seams.h"

namespace kx70 {

// hour 0..23. A 12-hour clock shows hours 1..12 followed by a blank and the morning or
// afternoon text: '2:05:09 PM'. Minutes and seconds always have two digits.
std::string FormatLongTime(const LocaleSettings& locale, int hour, int minute, int second);

}  // namespace kx70
