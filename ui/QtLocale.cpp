/*
 * Turns the desktop locale's decimal point, long time format and am/pm texts into the program's
 * LocaleSettings. SystemLocaleSettings passes QLocale's strings to LocaleSettingsFrom, which has
 * ReadTimeFormat scan the format and then sets the hour and separator fields only where the scan
 * found an hour or minutes; otherwise they keep their defaults. Nothing is stored between calls,
 * so a changed locale shows only in a new call.
 */
#include "ui/QtLocale.h"

#include <QLocale>

namespace kx70 {
namespace {

bool IsHourLetter(QChar c) { return c == QLatin1Char('h') || c == QLatin1Char('H'); }
bool IsAmPmLetter(QChar c) { return c == QLatin1Char('a') || c == QLatin1Char('A'); }

// A Qt time format split into its letters (fields) and literal text; quoted text and ''
// are literals. Only the pieces the long time format needs are kept.
struct TimeFormatFacts {
    QChar hourLetter;
    int hourLetters = 0;
    QString separatorAfterHour;
    bool minutesFound = false;
    bool amPm = false;
};

// "h:mm:ss AP t" gives hour letter 'h', count 1, separator ":", minutes found and amPm set. In
// "HH'h'mm" the quoted h is literal, so the separator is "h".
TimeFormatFacts ReadTimeFormat(const QString& format) {
    TimeFormatFacts facts;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == QLatin1Char('\'')) {
            const bool doubled = i + 1 < format.size() && format[i + 1] == QLatin1Char('\'');
            if (!doubled) {
                quoted = !quoted;
                continue;
            }
            ++i;  // '' is one quote character, a literal
        } else if (!quoted && IsAmPmLetter(c)) {
            facts.amPm = true;
            continue;
        } else if (!quoted && IsHourLetter(c) && facts.hourLetters == 0) {
            facts.hourLetter = c;
            while (i < format.size() && format[i] == c) ++facts.hourLetters, ++i;
            // The run's loop stops one past its last letter; without this step back the for loop's
            // ++i would skip the ':' in "h:mm".
            --i;
            continue;
        } else if (!quoted && c == QLatin1Char('m')) {
            // Minutes ahead of the hour do not count, or they would end the separator before it
            // began.
            if (facts.hourLetters > 0) facts.minutesFound = true;
            continue;
        }
        const bool betweenHourAndMinutes = facts.hourLetters > 0 && !facts.minutesFound;
        if (betweenHourAndMinutes) facts.separatorAfterHour += c;
    }
    return facts;
}

}  // namespace

LocaleSettings LocaleSettingsFrom(const QString& decimalPoint, const QString& longTimeFormat, const QString& amText,
                                  const QString& pmText) {
    LocaleSettings settings;
    settings.decimalSeparator = decimalPoint.toStdString();
    const TimeFormatFacts facts = ReadTimeFormat(longTimeFormat);
    if (facts.hourLetters > 0) {
        settings.hourLeadingZero = facts.hourLetters >= 2;
        // In Qt formats 'H' always counts 0-23; 'h' counts 1-12 only beside an am/pm field.
        settings.twelveHourClock = facts.amPm && facts.hourLetter == QLatin1Char('h');
    }
    // Without minutes the separator has no end: "h AP" would collect " P".
    if (facts.minutesFound) settings.timeSeparator = facts.separatorAfterHour.toStdString();
    settings.amText = amText.toStdString();
    settings.pmText = pmText.toStdString();
    return settings;
}

LocaleSettings SystemLocaleSettings() {
    const QLocale locale = QLocale::system();
    return LocaleSettingsFrom(locale.decimalPoint(), locale.timeFormat(QLocale::LongFormat), locale.amText(),
                              locale.pmText());
}

}  // namespace kx70
