#pragma once
// The data log's file name, in the current directory.
#include <string>

namespace kx70 {

// "./KX70Data.txt" for a fixed name; otherwise "./KX70d" + the year-to-minute part (first
// 12 digits) of the 14-digit time stamp + ".txt".
std::string DataLogFileName(bool fixedName, const std::string& timeStamp);

}  // namespace kx70
