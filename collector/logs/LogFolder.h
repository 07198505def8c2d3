#pragma once
// The folder that holds every unit's daily logs (FOLDER/NAME/...): checked before kx70d
// starts, made when missing, and written out to the device once when kx70d stops.
#include <string>

namespace kx70 {

// Whether log files can be made under folder, found by making and removing a probe in it (or
// in its nearest existing parent, for a folder yet to be made). Empty when they can, else why
// not, as "log folder /proc/nope cannot be made: No such file or directory".
[[nodiscard]] std::string CheckLogFolder(const std::string& folder);

// Makes folder with its parents when missing; a failure is told in the journal, and the
// units' logs try again at each line.
void MakeLogFolder(const std::string& folder);

// The logs were closed without a sync each; one sync of their file system writes them all
// out. A failure is told in the journal; a folder that is gone holds nothing to write out.
void WriteOutLogFolder(const std::string& folder);

}  // namespace kx70
