#pragma once
// Beside a unit's daily logs, the names file that says which sensor each column holds
// (history/SensorNames.h): a line is added whenever the names or suffixes a good read brings
// differ from the last ones written, kx70d's earlier runs included.
#include <string>
#include <vector>

#include "collector/model/CollectorSnapshot.h"
#include "collector/history/SensorNames.h"

namespace kx70 {

class SensorNamesLog {
public:
    explicit SensorNamesLog(std::string unitFolder);

    // The sensors of a good read, whose log line starts with logLine's time stamp. False when
    // a change could not be written; it is tried again with the next read.
    [[nodiscard]] bool Note(const std::vector<SensorValue>& sensors, const std::string& logLine);

private:
    std::string unitFolder_;
    std::string path_;
    std::vector<SensorColumn> written_;
    bool known_ = false;  // written_ holds the file's last names
};

}  // namespace kx70
