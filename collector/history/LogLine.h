#pragma once
// A daily log line read back: "YYYYMMDDhhmmss;value;value;...", each value the text the unit
// sent, with the machine's decimal separator ("21.5" or "21,5").
#include <string_view>
#include <vector>

#include "collector/history/LocalTime.h"

namespace kx70 {

// The line's stamp and its values in column order; a value that is no number is NaN, so the
// columns keep their places. False for a line without a valid stamp.
bool ReadLogLine(std::string_view line, LocalStamp& stamp, std::vector<float>& values);

// The value texts after the stamp, as logged ("21.5;45"), or nothing for a line without a stamp.
std::string_view LoggedValues(std::string_view line);

}  // namespace kx70
