#pragma once
// The locale facts the program uses, read from the desktop's locale.
#include <QString>

#include "platform/Seams.h"

namespace kx70 {

LocaleSettings SystemLocaleSettings();

// The facts of one Qt time format ("h:mm:ss AP t"); am and pm texts come from the caller.
LocaleSettings LocaleSettingsFrom(const QString& decimalPoint, const QString& longTimeFormat, const QString& amText,
                                  const QString& pmText);

}  // namespace kx70
