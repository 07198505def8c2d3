/*
 * Joins the time from the locale's settings, picking the morning or afternoon text by the 0..23
 * hour rather than by the hour shown.
 */
#include "core/LongTime.h"

#include "core/DecimalText.h"

namespace kx70 {

namespace {

int TwelveHourClockHour(int hour) {
    // Hours 0 and 12 both leave 0 and show as 12; 14 shows as 2.
    const int onDial = hour % 12;
    return onDial == 0 ? 12 : onDial;
}

}  // namespace

std::string FormatLongTime(const LocaleSettings& locale, int hour, int minute, int second) {
    const int shownHour = locale.twelveHourClock ? TwelveHourClockHour(hour) : hour;
    std::string text = ZeroPadded(shownHour, locale.hourLeadingZero ? 2 : 1);
    text += locale.timeSeparator;
    text += ZeroPadded(minute, 2);
    text += locale.timeSeparator;
    text += ZeroPadded(second, 2);
    if (locale.twelveHourClock) {
        text += ' ';
        text += hour < 12 ? locale.amText : locale.pmText;
    }
    return text;
}

}  // namespace kx70
