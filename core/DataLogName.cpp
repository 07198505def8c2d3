/*
 * Returns a fixed name or one with timeStamp's first 12 characters.
 */
#include "core/DataLogName.h"

namespace kx70 {

std::string DataLogFileName(bool fixedName, const std::string& timeStamp) {
    if (fixedName) return "./KX70Data.txt";
    return "./KX70d" + timeStamp.substr(0, 12) + ".txt";
}

}  // namespace kx70
